#include "core/log/consola.h"

#include <iostream>

namespace vivi {

void EscribirLogYConsola(Logger& log, std::uint8_t nivel, std::string_view mensaje) {
    std::cerr << mensaje << std::endl;
    log.EscribirLog(nivel, mensaje);
}

}  // namespace vivi
