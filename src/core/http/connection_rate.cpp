/*
 * Gives each address a bucket that refills at per_second_ up to burst_, and Take spends one; at
 * most once a second, addresses back at full are forgotten.
 */
#include "core/http/connection_rate.h"

#include <algorithm>

#include "core/http/clave_direccion.h"

namespace vivi::http {

ConnectionRate::ConnectionRate(std::size_t per_second)
    : per_second_(static_cast<double>(per_second)), burst_(per_second_ * kBurstSeconds) {}

double ConnectionRate::Refilled(const Allowance& a, Clock::time_point now) const {
    const std::chrono::duration<double> since = now - a.at;
    // Left 0.5, then 0.2 s later at 5 a second: 1.5, never above burst_.
    return std::min(burst_, a.left + since.count() * per_second_);
}

bool ConnectionRate::Take(const std::string& address, Clock::time_point now) {
    if (per_second_ == 0) return true;
    if (now - last_drop_ >= std::chrono::seconds(1)) DropWhole(now);
    std::string clave = ClaveDireccion(address);
    auto it = allowances_.find(clave);
    if (it == allowances_.end()) {
        // Past the limit a new address passes uncounted.
        if (allowances_.size() >= kMaxAddresses) return true;
        // A new address starts full with this connection already spent.
        allowances_.emplace(std::move(clave), Allowance{burst_ - 1, now});
        return true;
    }
    Allowance& a = it->second;
    a.left = Refilled(a, now);
    a.at = now;
    if (a.left < 1) return false;
    a.left -= 1;
    return true;
}

// An address whose allowance is whole again is as one never seen.
void ConnectionRate::DropWhole(Clock::time_point now) {
    last_drop_ = now;
    std::erase_if(allowances_, [&](const auto& e) { return Refilled(e.second, now) >= burst_; });
}

}  // namespace vivi::http
