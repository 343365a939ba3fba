#include "channel/push/traza_envio.h"

#include <utility>

namespace vivi::channel {

void TrazaEnvio::EscribirLog(std::uint8_t nivel, std::string_view mensaje) {
    Anotar({false, nivel, std::string(mensaje)});
}

void TrazaEnvio::EscribirLogChannel(std::uint8_t nivel, std::string_view mensaje) {
    Anotar({true, nivel, std::string(mensaje)});
}

void TrazaEnvio::Anotar(Linea linea) {
    std::lock_guard lock(mu_);
    if (retener_) {
        retenidas_.push_back(std::move(linea));
    } else {
        Escribir(linea);
    }
}

void TrazaEnvio::Soltar() {
    std::lock_guard lock(mu_);
    retener_ = false;
    for (const Linea& linea : retenidas_) Escribir(linea);
    retenidas_.clear();
}

void TrazaEnvio::Escribir(const Linea& linea) {
    if (linea.canal) {
        log_.EscribirLogChannel(linea.nivel, linea.texto);
    } else {
        log_.EscribirLog(linea.nivel, linea.texto);
    }
}

}  // namespace vivi::channel
