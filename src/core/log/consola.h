#pragma once

#include <cstdint>
#include <string_view>

#include "core/log/logger.h"

namespace vivi {

// A line for the administrator on the console (standard error, which systemd's journal
// keeps), whole even when several threads write at once.
void EscribirConsola(std::string_view mensaje);

// A line of the start for the administrator: written to the log and to the console.
void EscribirLogYConsola(Logger& log, std::uint8_t nivel, std::string_view mensaje);

}  // namespace vivi
