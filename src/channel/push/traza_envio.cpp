/*
 * Sends every trace line through Anotar, which writes it at once, holds it back while retener_ is
 * set, or, past the quota, keeps only the current night's lines. Soltar writes everything held, in
 * order, and restarts the count. One mutex guards all of this state, so calls from several threads
 * are serialized.
 */
#include "channel/push/traza_envio.h"

#include <string>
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
    // lineas_ also counts the lines it does not write, so with kCuota 100 the 101st line since the
    // last Soltar, and each one after it, goes to noche_.
    if (lineas_++ >= kCuota) {
        noche_.push_back(std::move(linea));
    } else if (retener_) {
        retenidas_.push_back(std::move(linea));
    } else {
        Escribir(linea);
    }
}

void TrazaEnvio::NuevaNoche() {
    std::lock_guard lock(mu_);
    // The lines of the night just finished are only counted, never written.
    omitidas_ += noche_.size();
    noche_.clear();
}

void TrazaEnvio::Soltar() {
    std::lock_guard lock(mu_);
    retener_ = false;
    for (const Linea& linea : retenidas_) Escribir(linea);
    retenidas_.clear();
    // The note on skipped lines goes to both logs, ahead of the current night's lines.
    if (omitidas_ > 0) {
        const std::string texto = "* (" + std::to_string(omitidas_) +
                                  " líneas de la traza de este envío no se escriben)";
        Escribir({true, kInfo, texto});
        Escribir({false, kInfo, texto});
        omitidas_ = 0;
    }
    for (const Linea& linea : noche_) Escribir(linea);
    noche_.clear();
    lineas_ = 0;
}

void TrazaEnvio::Escribir(const Linea& linea) {
    if (linea.canal) {
        log_.EscribirLogChannel(linea.nivel, linea.texto);
    } else {
        log_.EscribirLog(linea.nivel, linea.texto);
    }
}

}  // namespace vivi::channel
