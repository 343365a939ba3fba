#include "core/service/intentos_login.h"

#include <algorithm>

namespace vivi {
namespace {

constexpr auto kIntervaloPoda = std::chrono::minutes(1);

using clock::Dentro;

}  // namespace

bool IntentosLogin::Bloqueada(const Entrada& e, clock::TimePoint ahora) {
    return e.bloqueos > 0 && Dentro(e.inicioBloqueo, ahora, e.duracionBloqueo);
}

bool IntentosLogin::Olvidable(const Entrada& e, clock::TimePoint ahora) {
    if (Bloqueada(e, ahora)) return false;
    const auto ultimo = e.bloqueos > 0 ? e.inicioBloqueo + e.duracionBloqueo : e.ultimoFallo;
    return !Dentro(ultimo, ahora, kPeriodo);
}

void IntentosLogin::PodarSiToca(clock::TimePoint ahora) {
    if (Dentro(ultimaPoda_, ahora, kIntervaloPoda)) return;
    std::erase_if(entradas_, [&](const auto& e) { return Olvidable(e.second, ahora); });
    ultimaPoda_ = ahora;
}

void IntentosLogin::HacerSitio(clock::TimePoint ahora) {
    // The pair quiet longest among those not locked; when all are, the window ending first.
    auto victima = entradas_.end();
    auto peor = [&](const Entrada& a, const Entrada& b) {
        const bool la = Bloqueada(a, ahora), lb = Bloqueada(b, ahora);
        if (la != lb) return !la;
        if (!la) return a.ultimoFallo < b.ultimoFallo;
        return a.inicioBloqueo + a.duracionBloqueo < b.inicioBloqueo + b.duracionBloqueo;
    };
    for (auto it = entradas_.begin(); it != entradas_.end(); ++it) {
        if (victima == entradas_.end() || peor(it->second, victima->second)) victima = it;
    }
    if (victima != entradas_.end()) entradas_.erase(victima);
}

std::chrono::seconds IntentosLogin::Bloqueo(const std::string& usuario, const std::string& ip) {
    const auto ahora = clock::Now();
    std::lock_guard lock(mu_);
    auto it = entradas_.find(Clave(usuario, ip));
    if (it == entradas_.end() || !Bloqueada(it->second, ahora)) return std::chrono::seconds(0);
    const Entrada& e = it->second;
    const auto resta = e.inicioBloqueo + e.duracionBloqueo - ahora;
    return std::chrono::ceil<std::chrono::seconds>(resta);
}

std::chrono::minutes IntentosLogin::Fallo(const std::string& usuario, const std::string& ip) {
    const auto ahora = clock::Now();
    std::lock_guard lock(mu_);
    PodarSiToca(ahora);
    auto it = entradas_.find(Clave(usuario, ip));
    if (it == entradas_.end()) {
        if (entradas_.size() >= kMaxEntradas) HacerSitio(ahora);
        it = entradas_.emplace(Clave(usuario, ip), Entrada{}).first;
    } else if (Olvidable(it->second, ahora)) {
        it->second = Entrada{};
    }
    Entrada& e = it->second;
    // A check that began before another one opened the window.
    if (Bloqueada(e, ahora)) return std::chrono::minutes(0);
    e.ultimoFallo = ahora;
    if (e.bloqueos == 0) {
        if (e.fallos == 0 || !Dentro(e.primerFallo, ahora, kPeriodo)) {
            e.fallos = 0;
            e.primerFallo = ahora;
        }
        if (++e.fallos < kFallos) return std::chrono::minutes(0);
    }
    const int dobles = std::min(e.bloqueos, 4);  // 2^4 minutes is past the longest window
    ++e.bloqueos;
    e.inicioBloqueo = ahora;
    e.duracionBloqueo = std::min(kPrimerBloqueo * (1 << dobles), kMaxBloqueo);
    return e.duracionBloqueo;
}

void IntentosLogin::Exito(const std::string& usuario, const std::string& ip) {
    std::lock_guard lock(mu_);
    entradas_.erase(Clave(usuario, ip));
}

std::size_t IntentosLogin::Entradas() const {
    std::lock_guard lock(mu_);
    return entradas_.size();
}

}  // namespace vivi
