#include "core/text/echo.h"

namespace vivi {
namespace {

// Enough of a bad value for the client to recognise it.
constexpr std::size_t kEchoedChars = 64;

bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string EchoedValue(std::string_view value) {
    std::size_t end = 0;
    for (std::size_t chars = 0; end < value.size() && chars < kEchoedChars; ++chars) {
        ++end;
        // At most three bytes follow a lead byte; invalid text still advances.
        for (int more = 0; more < 3 && end < value.size() && Continuation(value[end]); ++more)
            ++end;
    }
    if (end == value.size()) return std::string(value);
    return std::string(value.substr(0, end)) + "...";
}

}  // namespace vivi
