#include "core/text/echo.h"

namespace vivi {
namespace {

// Enough of a bad value for the client to recognise it.
constexpr std::size_t kEchoedChars = 64;

bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A failure text travels as a C string (an exception's what()), which a NUL would end.
std::string EscapeNul(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\0') {
            out += "\\0";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string EchoedValue(std::string_view value) {
    std::size_t end = 0;
    for (std::size_t chars = 0; end < value.size() && chars < kEchoedChars; ++chars) {
        ++end;
        // At most three bytes follow a lead byte; invalid text still advances.
        for (int more = 0; more < 3 && end < value.size() && Continuation(value[end]); ++more)
            ++end;
    }
    if (end == value.size()) return EscapeNul(value);
    return EscapeNul(value.substr(0, end)) + "...";
}

}  // namespace vivi
