#pragma once

#include <cstdint>
#include <string_view>

namespace vivi {

// Log levels of both logs.
enum NivelLog : std::uint8_t { kInfo = 0, kAviso = 1, kError = 2 };

// Where every part of the service writes its events. The service log takes every
// line; the channel-manager trace only the lines of the channel-manager push.
// Messages are UTF-8; writing never throws and never fails visibly to the caller.
class Logger {
public:
    virtual ~Logger() = default;
    virtual void EscribirLog(std::uint8_t nivel, std::string_view mensaje) = 0;
    virtual void EscribirLogChannel(std::uint8_t nivel, std::string_view mensaje) = 0;
};

}  // namespace vivi
