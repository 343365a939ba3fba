#include "core/http/head_limits.h"

namespace vivi::http {
namespace {

constexpr std::string_view kCrlf = "\r\n";
// " HTTP/1.1" after the target.
constexpr std::size_t kVersion = 9;

HeadRefusal LineTooLong(std::size_t max_line) {
    // Named in the answer: a client that builds its paths itself learns what fits.
    return {414, "Request line too long: more than " + std::to_string(max_line) + " bytes"};
}

}  // namespace

HeadRefusal FieldsTooLarge() { return {431, "Request header fields too large"}; }

std::size_t HeadLimit(std::size_t max_line) { return max_line + kMaxHeaderFields + kCrlf.size(); }

std::optional<HeadRefusal> PartialHeadBeyondLimits(std::string_view unparsed, bool line_read,
                                                   std::size_t max_line) {
    std::size_t line = 0;
    if (!line_read) {
        const auto end = unparsed.find(kCrlf);
        line = end == std::string_view::npos ? unparsed.size() : end + kCrlf.size();
        if (line > max_line) return LineTooLong(max_line);
        if (end == std::string_view::npos) return std::nullopt;
    }
    // The fields and the blank line that ends them.
    if (unparsed.size() - line > kMaxHeaderFields + kCrlf.size()) return FieldsTooLarge();
    return std::nullopt;
}

std::optional<HeadRefusal> HeadBeyondLimits(const boost::beast::http::request_header<>& head,
                                            std::size_t max_line) {
    const std::size_t line =
        head.method_string().size() + 1 + head.target().size() + kVersion + kCrlf.size();
    if (line > max_line) return LineTooLong(max_line);
    // As sent, but for the blanks around the values, which the parser has dropped.
    std::size_t fields = 0;
    for (const auto& field : head) {
        fields += field.name_string().size() + 2 + field.value().size() + kCrlf.size();
        if (fields > kMaxHeaderFields) return FieldsTooLarge();
    }
    return std::nullopt;
}

}  // namespace vivi::http
