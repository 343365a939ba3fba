#pragma once

#include <boost/beast/http/message.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vivi::http {

// A request's head has two caps of its own: its request line, which carries a call's
// arguments (the framework's clients send every argument of a method that is not an update
// in its path), and its header fields, which carry a few short values.
inline constexpr std::size_t kMaxHeaderFields = 8 * 1024;

struct HeadRefusal {
    int status;
    std::string message;
};

// What the parser may hold of a head whose request line is at most `max_line` bytes.
std::size_t HeadLimit(std::size_t max_line);

// A head that has passed HeadLimit before it was whole: 414 when its request line passes
// `max_line`, 431 when its header fields pass kMaxHeaderFields (none when neither has yet:
// the parser's count is then taken as the fields'). `unparsed` is what the parser has not
// taken yet; once it has taken the request line (`line_read`), that is the fields alone.
std::optional<HeadRefusal> PartialHeadBeyondLimits(std::string_view unparsed, bool line_read,
                                                   std::size_t max_line);
HeadRefusal FieldsTooLarge();

// A head read whole whose request line or header fields pass their caps.
std::optional<HeadRefusal> HeadBeyondLimits(const boost::beast::http::request_header<>& head,
                                            std::size_t max_line);

}  // namespace vivi::http
