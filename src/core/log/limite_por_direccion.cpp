/*
 * Decides, line by line, whether the log lines of remote calls are written or only counted against
 * the caller's address. Admite keeps one count per address in a map guarded by mu_. A count opens
 * at the address's first line. It is closed, with its summary collected, when its minute has
 * ended: by the address's next line, by a full table needing room, or by the thread's Resumir.
 * Summaries are gathered under the lock and written after it is released. LogDeLlamada decides
 * whether a line is limited at all before it asks Admite.
 */
#include "core/log/limite_por_direccion.h"

#include <chrono>
#include <iterator>
#include <utility>

#include "core/http/clave_direccion.h"

namespace vivi::log {
namespace {

constexpr auto kMinuto = std::chrono::minutes(1);
// How often the thread looks for minutes that have ended, while any has lines left out.
constexpr auto kRevision = std::chrono::seconds(1);

}  // namespace

// hilo_ is built after every other member, so the thread starts only once mu_, pendiente_ and
// cuentas_ exist.
LimitePorDireccion::LimitePorDireccion(Logger& destino)
    : destino_(destino), hilo_([this](std::stop_token stop) { Hilo(stop); }) {}

LimitePorDireccion::~LimitePorDireccion() {
    // The thread has been joined by now, so cuentas_ is read here without mu_.
    hilo_.request_stop();
    hilo_.join();
    std::vector<std::string> resumenes;
    for (const auto& [ip, cuenta] : cuentas_) {
        if (cuenta.omitidas > 0) {
            resumenes.push_back(TextoResumen(ip, cuenta.omitidas));
        }
    }
    Escribir(resumenes);
}

std::string LimitePorDireccion::TextoResumen(const std::string& ip, std::uint64_t omitidas) {
    return "Omitidas " + std::to_string(omitidas) + " líneas de llamadas desde " + ip +
           " en el último minuto: pasan de " + std::to_string(kLineasPorMinuto) +
           " por minuto (los errores y las escrituras se anotan siempre, salvo los de "
           "sesiones sin contraseña ni login)";
}

bool LimitePorDireccion::Admite(const std::string& ip) {
    // Summaries are only collected under the lock and written after it is released, so a slow
    // destino_ never holds other callers.
    std::vector<std::string> resumenes;
    bool admitida = true;
    std::string clave = http::ClaveDireccion(ip);
    {
        std::lock_guard lock(mu_);
        const auto ahora = clock::Now();
        auto it = cuentas_.find(clave);
        // A clock set back ends the minute too: it cannot silence an address.
        if (it != cuentas_.end() && !clock::Dentro(it->second.desde, ahora, kMinuto)) {
            Cerrar(it, resumenes);
            it = cuentas_.end();
        }
        // Only a new address needs room. If closing ended minutes frees none, it stays at end()
        // and its line goes out uncounted.
        if (it == cuentas_.end() && cuentas_.size() >= kMaxDirecciones) {
            CerrarVencidas(ahora, resumenes);
        }
        if (it == cuentas_.end() && cuentas_.size() < kMaxDirecciones) {
            it = cuentas_.emplace(std::move(clave), Cuenta{ahora}).first;
        }
        if (it != cuentas_.end()) {
            Cuenta& cuenta = it->second;
            if (cuenta.escritas < kLineasPorMinuto) {
                ++cuenta.escritas;
            } else {
                admitida = false;
                // Thanks to the short-circuit, conOmitidas_ rises once per count, on its first
                // omission. The thread is woken only when conOmitidas_ leaves 0.
                if (cuenta.omitidas++ == 0 && conOmitidas_++ == 0) pendiente_.notify_one();
            }
        }
    }
    Escribir(resumenes);
    return admitida;
}

void LimitePorDireccion::Resumir() {
    std::vector<std::string> resumenes;
    {
        std::lock_guard lock(mu_);
        CerrarVencidas(clock::Now(), resumenes);
    }
    Escribir(resumenes);
}

void LimitePorDireccion::Cerrar(Cuentas::iterator it, std::vector<std::string>& resumenes) {
    if (it->second.omitidas > 0) {
        resumenes.push_back(TextoResumen(it->first, it->second.omitidas));
        // This is the one decrement matching that single increment in Admite.
        --conOmitidas_;
    }
    cuentas_.erase(it);
}

void LimitePorDireccion::CerrarVencidas(clock::TimePoint ahora,
                                        std::vector<std::string>& resumenes) {
    for (auto it = cuentas_.begin(); it != cuentas_.end();) {
        // The next iterator is taken before Cerrar erases the current one, which would invalidate
        // it.
        auto siguiente = std::next(it);
        if (!clock::Dentro(it->second.desde, ahora, kMinuto)) Cerrar(it, resumenes);
        it = siguiente;
    }
}

void LimitePorDireccion::Escribir(const std::vector<std::string>& resumenes) {
    for (const std::string& r : resumenes) destino_.EscribirLog(kAviso, r);
}

void LimitePorDireccion::Hilo(std::stop_token stop) {
    std::unique_lock lock(mu_);
    while (!stop.stop_requested()) {
        // Sleeps until some count has lines left out; a false result means a stop was requested.
        if (!pendiente_.wait(lock, stop, [this] { return conOmitidas_ > 0; })) break;
        // The predicate is never true, so this always waits the full kRevision unless stopped.
        // Resumir then runs about once a second while omissions are pending.
        pendiente_.wait_for(lock, stop, kRevision, [] { return false; });
        if (stop.stop_requested()) break;
        // Resumir takes mu_ itself, so the lock is given up around the call.
        lock.unlock();
        Resumir();
        lock.lock();
    }
}

LogDeLlamada::LogDeLlamada(Logger& destino, LimitePorDireccion* limite, std::string ip,
                           bool escribe, std::function<bool()> probada)
    : destino_(destino),
      limite_(limite),
      ip_(std::move(ip)),
      escribe_(escribe),
      probada_(std::move(probada)) {}

void LogDeLlamada::EscribirLog(std::uint8_t nivel, std::string_view mensaje) {
    if (limite_ == nullptr) {
        destino_.EscribirLog(nivel, mensaje);
        return;
    }
    // Errors and lines of writing calls skip the limit, unless probada reports that the session
    // has proven nothing.
    bool siempre = nivel >= kError || escribe_;
    if (siempre && probada_ && !probada_()) siempre = false;
    if (siempre || limite_->Admite(ip_)) destino_.EscribirLog(nivel, mensaje);
}

void LogDeLlamada::EscribirLogChannel(std::uint8_t nivel, std::string_view mensaje) {
    destino_.EscribirLogChannel(nivel, mensaje);
}

}  // namespace vivi::log
