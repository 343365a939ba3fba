// The request line of a REST call: verb chosen by the first byte, the rest is the target.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/http/rest_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::string_view kVerbs[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
    if (size == 0) return 0;
    const std::string_view verb = kVerbs[data[0] % std::size(kVerbs)];
    const std::string_view target(reinterpret_cast<const char*>(data + 1), size - 1);
    if (auto call = vivi::http::ParseRestTarget(verb, target)) {
        // A call names its class unless it closes the session. The method may be empty
        // (written as %22%22): that is a method no class publishes.
        if (call->kind == vivi::http::RestCall::Kind::kMethod && call->class_name.empty())
            __builtin_trap();
    }
    (void)vivi::http::PercentDecode(target);
    return 0;
}
