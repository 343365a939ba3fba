/*
 * Reads the request target of a REST call. It drops the query, checks the root, splits the rest on
 * "/" and percent-decodes each segment, then takes the class, the method and the arguments. The
 * HTTP verb prefixes the method name unless the name is quoted. A broken escape, or a missing
 * class or method, makes the whole target no call.
 */
#include "core/http/rest_path.h"

namespace vivi::http {
namespace {

constexpr std::string_view kRestRoot = "/cloud/service/";
constexpr std::string_view kCloseSession = "CloseSession";

// Either case of hex digit is taken; -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<std::string_view> SplitSegments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // With `<=`, an empty path ends at once with no segment. "A/B/x/" gives A, B and x, and "A//B"
    // gives an empty segment between them.
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            // The clients close every segment with "/", so text after the last one is
            // an argument only when present.
            if (start < path.size()) out.push_back(path.substr(start));
            break;
        }
        out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// GET and any other verb get no prefix.
std::string VerbPrefix(std::string_view verb) {
    if (verb == "POST") return "update";
    if (verb == "PUT") return "accept";
    if (verb == "DELETE") return "cancel";
    return "";
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after "%": "%4" at the end is broken.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = HexDigit(text[i + 1]);
        int lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%22" gives 2*16+2 = 34, the quote. Segments are split before decoding, so a decoded "/"
        // stays inside its segment.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::optional<RestCall> ParseRestTarget(std::string_view verb, std::string_view target) {
    auto query = target.find('?');
    if (query != std::string_view::npos) target = target.substr(0, query);
    if (!target.starts_with(kRestRoot)) return std::nullopt;
    auto raw = SplitSegments(target.substr(kRestRoot.size()));
    std::vector<std::string> segments;
    for (auto s : raw) {
        auto decoded = PercentDecode(s);
        if (!decoded) return std::nullopt;
        segments.push_back(std::move(*decoded));
    }
    RestCall call;
    // CloseSession is taken whatever the verb and whatever segments follow it.
    if (!segments.empty() && segments[0] == kCloseSession) {
        call.kind = RestCall::Kind::kCloseSession;
        return call;
    }
    if (segments.size() < 2 || segments[0].empty() || segments[1].empty()) return std::nullopt;
    call.class_name = std::move(segments[0]);
    const std::string& name = segments[1];
    // A decoded `"Foo"` gives the method Foo without a prefix. A lone `"` is not quoted and gets
    // the prefix.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        call.method = name.substr(1, name.size() - 2);
    } else {
        call.method = VerbPrefix(verb) + name;
    }
    // The segments after the method become the arguments, empty ones included.
    call.args.assign(std::make_move_iterator(segments.begin() + 2),
                     std::make_move_iterator(segments.end()));
    return call;
}

}  // namespace vivi::http
