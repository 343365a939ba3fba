#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "core/http/connection_rate.h"
#include "core/http/trusted_proxies.h"

namespace vivi::http {

// Which new connections come in, and whose they are: the listener asks as it accepts one,
// and a connection asks again once a PROXY header has named its client (see Connection).
// Any thread.
//
// A connection from a trusted proxy carries the requests of many clients one after another
// (its pool of kept connections), so no rule meant for one client's connections (the new
// ones a second, the share of the open ones) counts it under the proxy's address: the
// proxy would otherwise be cut as the one client it is not. The rules per request count
// each request's own client (X-Forwarded-For); a connection whose client a PROXY header
// names counts as that client's from then on.
class ConnectionGate {
  public:
    // The address (as the rule counts it, ClaveDireccion) of a connection closed over its
    // rate.
    using OnRefused = std::function<void(std::string address)>;

    // `new_per_second` as ConnectionRate's (0: no limit).
    ConnectionGate(TrustedProxies proxies, std::size_t new_per_second,
                   OnRefused on_refused = nullptr);

    const TrustedProxies& proxies() const { return proxies_; }
    bool Trusted(const std::string& address) const { return proxies_.Trusts(address); }
    // Counts a new connection from `address`; false (and told) when the address has used
    // its allowance. A trusted proxy's always comes in.
    bool Admit(const std::string& address);

  private:
    const TrustedProxies proxies_;
    const OnRefused on_refused_;
    std::mutex mu_;
    ConnectionRate rate_;  // guarded by mu_
};

}  // namespace vivi::http
