#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "core/time/clock.h"

namespace vivi {

// When a log line about a client address is due: the first time, then once a minute, so
// that a flood from one address writes one line a minute and not one per request.
// Safe to use from every worker thread at once.
class AvisosPorDireccion {
  public:
    // Addresses remembered at most; entries older than the minute are dropped once a
    // minute. Beyond the limit, further addresses get no line until the next drop.
    static constexpr std::size_t kMaxDirecciones = 4096;

    // True when a line about `ip` is due now (and then it is counted as written).
    bool Toca(const std::string& ip);
    std::size_t Recordadas() const;

  private:
    mutable std::mutex mu_;
    std::map<std::string, clock::TimePoint> ultimoAviso_;  // guarded by mu_
    clock::TimePoint ultimaPoda_{};                        // guarded by mu_
};

}  // namespace vivi
