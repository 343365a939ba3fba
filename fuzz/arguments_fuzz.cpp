// The arguments of a call: path segments and a body, converted to every parameter type.
// Input layout (FuzzedDataProvider): the last byte is the parameter count, the one before
// it the number of path segments; the segments come from the front, each ended by a
// backslash and one more byte (which is dropped), and what remains is the body.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/arguments.h"
#include "core/time/datetime.h"

namespace {

using vivi::http::Arg;
using vivi::http::ArgumentError;

using vivi::http::Json;

bool TextHoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Arguments nest at most 64 levels, so the walk is shallow.
bool JsonHoldsNul(const Json& value) {
    if (value.is_string()) return TextHoldsNul(value.get_ref<const std::string&>());
    if (!value.is_structured()) return false;
    for (const auto& [key, item] : value.items()) {
        if ((value.is_object() && TextHoldsNul(key)) || JsonHoldsNul(item)) return true;
    }
    return false;
}

// What a method may be handed: never a text holding a NUL, which would cut it short
// wherever it is read as a C string.
void Check(const std::string& out) {
    if (TextHoldsNul(out)) __builtin_trap();
}
void Check(const vivi::http::JsonValue& out) {
    if (JsonHoldsNul(out.value)) __builtin_trap();
}
template <typename T>
void Check(const T&) {}

template <typename T>
void Convert(const Arg& arg) {
    T out{};
    try {
        vivi::http::FromArg(arg, out);
        Check(out);
    } catch (const ArgumentError& e) {
        // However long the value, its failure text echoes only its start.
        if (std::string_view(e.what()).size() > 400) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::size_t param_count = in.ConsumeIntegralInRange<std::size_t>(0, 6);
    std::vector<std::string> path_args(in.ConsumeIntegralInRange<std::size_t>(0, 4));
    for (auto& a : path_args) a = in.ConsumeRandomLengthString(64);
    const std::string body = in.ConsumeRemainingBytesAsString();
    std::vector<Arg> args;
    try {
        args = vivi::http::CollectArgs(std::move(path_args), body, param_count);
    } catch (const ArgumentError&) {
        return 0;
    }
    if (args.size() != param_count) __builtin_trap();
    for (const Arg& arg : args) {
        Convert<int>(arg);
        Convert<std::int64_t>(arg);
        Convert<double>(arg);
        Convert<bool>(arg);
        Convert<std::string>(arg);
        // A date-time that converts is one a reply can show.
        vivi::http::DateTimeArg fecha;
        try {
            vivi::http::FromArg(arg, fecha);
            (void)vivi::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", fecha.value);
        } catch (const ArgumentError&) {
        }
        Convert<vivi::http::JsonValue>(arg);
    }
    return 0;
}
