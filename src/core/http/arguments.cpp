#include "core/http/arguments.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/text/echo.h"
#include "core/time/datetime.h"

namespace vivi::http {
namespace {

// Nesting that no record of the clients comes near. Every later walk over a value
// (copying, dumping, the methods' own reading) recurses on its depth, so a deeper value
// from a client must never be built.
constexpr std::size_t kMaxJsonDepth = 64;

[[noreturn]] void Fail(const Arg& arg, std::string_view what) {
    std::string shown =
        std::holds_alternative<std::string>(arg)
            ? EchoedValue(std::get<std::string>(arg))
            : EchoedValue(std::get<Json>(arg).dump(-1, ' ', false, Json::error_handler_t::replace));
    throw ArgumentError("'" + shown + "' is not a valid " + std::string(what));
}

// Whether the arrays and objects of a JSON text nest deeper than kMaxJsonDepth, found in
// one pass without recursion; brackets inside strings do not count.
bool NestsTooDeep(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// A JSON text as a value; discarded when it is not JSON or nests too deep to be held.
Json ParseJson(std::string_view text) {
    if (NestsTooDeep(text)) return Json(Json::value_t::discarded);
    return Json::parse(text, nullptr, false);
}

// A NUL ends a text wherever it is read as a C string (a failure text, the product's own
// programs), so a name "Ana\0Ruiz" would read as "Ana". No client of the service sends one.
bool TextHoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The same for every string (and key) of a JSON value; the value nests at most
// kMaxJsonDepth levels, which bounds the recursion.
bool JsonHoldsNul(const Json& value) {
    if (value.is_string()) return TextHoldsNul(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            if (TextHoldsNul(key) || JsonHoldsNul(item)) return true;
        }
    } else if (value.is_array()) {
        for (const Json& item : value) {
            if (JsonHoldsNul(item)) return true;
        }
    }
    return false;
}

// The text a scalar parameter reads: a segment, or a JSON string from the body.
const std::string* TextOf(const Arg& arg) {
    if (auto* s = std::get_if<std::string>(&arg)) return s;
    const auto& j = std::get<Json>(arg);
    return j.is_string() ? j.get_ptr<const std::string*>() : nullptr;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> ParseDecimal(std::string text) {
    for (char& c : text) {
        if (c == ',') c = '.';
    }
    std::string_view t = text;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::int64_t ToInteger(const Arg& arg, std::int64_t lo, std::int64_t hi, std::string_view what) {
    std::optional<std::int64_t> v;
    if (const auto* text = TextOf(arg)) {
        v = ParseInteger(*text);
    } else {
        const auto& j = std::get<Json>(arg);
        if (j.is_number_unsigned()) {
            if (j.get<std::uint64_t>() <= static_cast<std::uint64_t>(hi)) v = j.get<std::int64_t>();
        } else if (j.is_number_integer()) {
            v = j.get<std::int64_t>();
        }
    }
    if (!v || *v < lo || *v > hi) Fail(arg, what);
    return *v;
}

}  // namespace

void FromArg(const Arg& arg, int& out) {
    out = static_cast<int>(ToInteger(arg, std::numeric_limits<int>::min(),
                                     std::numeric_limits<int>::max(), "integer value"));
}

void FromArg(const Arg& arg, std::int64_t& out) {
    out = ToInteger(arg, std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), "integer value");
}

void FromArg(const Arg& arg, double& out) {
    std::optional<double> v;
    if (const auto* text = TextOf(arg)) {
        v = ParseDecimal(*text);
    } else if (const auto& j = std::get<Json>(arg); j.is_number()) {
        v = j.get<double>();
    }
    if (!v) Fail(arg, "floating point value");
    out = *v;
}

void FromArg(const Arg& arg, bool& out) {
    if (const auto* text = TextOf(arg)) {
        if (*text == "true") {
            out = true;
            return;
        }
        if (*text == "false") {
            out = false;
            return;
        }
    } else if (const auto& j = std::get<Json>(arg); j.is_boolean()) {
        out = j.get<bool>();
        return;
    }
    Fail(arg, "boolean value");
}

void FromArg(const Arg& arg, std::string& out) {
    if (const auto* text = TextOf(arg)) {
        if (TextHoldsNul(*text)) Fail(arg, "text value");
        out = *text;
        return;
    }
    // An object or array handed to a text parameter arrives as its JSON text.
    out = std::get<Json>(arg).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void FromArg(const Arg& arg, DateTimeArg& out) {
    if (const auto* text = TextOf(arg)) {
        if (auto v = TryIsoToDateTime(*text)) {
            out.value = *v;
            return;
        }
    } else if (const auto& j = std::get<Json>(arg); j.is_number()) {
        // Only the days a date text can name: beyond them no date can be decoded.
        static const TDateTime kFirst = EncodeDate(1, 1, 1);
        static const TDateTime kAfterLast = EncodeDate(9999, 12, 31) + 1;
        const double v = j.get<double>();
        if (v >= kFirst && v < kAfterLast) {
            out.value = v;
            return;
        }
    }
    Fail(arg, "date and time");
}

void FromArg(const Arg& arg, JsonValue& out) {
    if (const auto* j = std::get_if<Json>(&arg)) {
        if (JsonHoldsNul(*j)) Fail(arg, "JSON value");
        out.value = *j;
        return;
    }
    auto parsed = ParseJson(std::get<std::string>(arg));
    if (parsed.is_discarded() || JsonHoldsNul(parsed)) Fail(arg, "JSON value");
    out.value = std::move(parsed);
}

std::vector<Arg> CollectArgs(std::vector<std::string> path_args, std::string_view body,
                             std::size_t param_count) {
    if (path_args.size() > param_count) throw ArgumentError("Too many parameters");
    std::vector<Arg> args;
    for (auto& a : path_args) args.emplace_back(std::in_place_type<std::string>, std::move(a));
    const std::size_t missing = param_count - args.size();
    if (missing == 0) return args;
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw ArgumentError("Missing parameters");
    // Any text may be a text argument, but one that opens this many arrays or objects is
    // no argument of any method: refused rather than taken as text.
    if (NestsTooDeep(body)) throw ArgumentError("Parameters nested too deeply");
    auto parsed = Json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.size() == 1 && parsed.contains("_parameters") &&
        parsed["_parameters"].is_array()) {
        auto& list = parsed["_parameters"];
        if (list.size() != missing) throw ArgumentError("Wrong number of parameters");
        for (auto& v : list) args.emplace_back(std::in_place_type<Json>, std::move(v));
        return args;
    }
    if (missing != 1) throw ArgumentError("Missing parameters");
    if (parsed.is_discarded()) {
        args.emplace_back(std::in_place_type<std::string>, body);
    } else {
        args.emplace_back(std::in_place_type<Json>, std::move(parsed));
    }
    return args;
}

}  // namespace vivi::http
