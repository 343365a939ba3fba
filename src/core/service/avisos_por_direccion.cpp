#include "core/service/avisos_por_direccion.h"

#include <chrono>

namespace vivi {
namespace {

constexpr auto kIntervaloAviso = std::chrono::minutes(1);

}  // namespace

bool AvisosPorDireccion::Toca(const std::string& ip) {
    // Read under the lock: a thread that read the clock before another wrote its line
    // down would take that line for one from a clock set back, and write another.
    std::lock_guard lock(mu_);
    const auto ahora = clock::Now();
    // A clock set back cannot silence an address.
    const auto reciente = [&](clock::TimePoint t) {
        return clock::Dentro(t, ahora, kIntervaloAviso);
    };
    if (!reciente(ultimaPoda_)) {
        std::erase_if(ultimoAviso_, [&](const auto& e) { return !reciente(e.second); });
        ultimaPoda_ = ahora;
    }
    auto it = ultimoAviso_.find(ip);
    if (it != ultimoAviso_.end()) {
        if (reciente(it->second)) return false;
        it->second = ahora;
        return true;
    }
    if (ultimoAviso_.size() >= kMaxDirecciones) return false;
    ultimoAviso_.emplace(ip, ahora);
    return true;
}

std::size_t AvisosPorDireccion::Recordadas() const {
    std::lock_guard lock(mu_);
    return ultimoAviso_.size();
}

}  // namespace vivi
