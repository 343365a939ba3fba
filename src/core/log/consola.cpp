#include "core/log/consola.h"

#include <unistd.h>

#include <string>

namespace vivi {

void EscribirConsola(std::string_view mensaje) {
    std::string linea(mensaje);
    linea += '\n';
    // One write per line keeps the lines of several threads whole. Straight to the
    // descriptor: a write that fails (its reader gone, a full disk) loses that line alone,
    // where a stream would stay failed and drop every line after it.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, linea.data(), linea.size());
}

void EscribirLogYConsola(Logger& log, std::uint8_t nivel, std::string_view mensaje) {
    EscribirConsola(mensaje);
    log.EscribirLog(nivel, mensaje);
}

}  // namespace vivi
