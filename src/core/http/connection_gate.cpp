/*
 * Lets a trusted proxy's connection in unchecked; any other spends from the shared rate under mu_,
 * and a refused address is reported as counted, outside the lock.
 */
#include "core/http/connection_gate.h"

#include "core/http/clave_direccion.h"

namespace vivi::http {

ConnectionGate::ConnectionGate(TrustedProxies proxies, std::size_t new_per_second,
                               OnRefused on_refused)
    : proxies_(std::move(proxies)), on_refused_(std::move(on_refused)), rate_(new_per_second) {}

bool ConnectionGate::Admit(const std::string& address) {
    if (Trusted(address)) return true;
    {
        std::lock_guard lock(mu_);
        if (rate_.Take(address, ConnectionRate::Clock::now())) return true;
    }
    if (on_refused_) on_refused_(ClaveDireccion(address));
    return false;
}

}  // namespace vivi::http
