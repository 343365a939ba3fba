#include "core/log/consola.h"

#include <iostream>
#include <string>

namespace vivi {

void EscribirConsola(std::string_view mensaje) {
    std::string linea(mensaje);
    linea += '\n';
    std::cerr << linea << std::flush;
}

void EscribirLogYConsola(Logger& log, std::uint8_t nivel, std::string_view mensaje) {
    EscribirConsola(mensaje);
    log.EscribirLog(nivel, mensaje);
}

}  // namespace vivi
