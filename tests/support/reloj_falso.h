#pragma once

#include <atomic>
#include <chrono>

#include "core/service/cola_envios.h"

namespace vivi::test {

// A clock for the pushes' queue that moves only when the test moves it.
class RelojFalso {
  public:
    ColaEnvios::Instante Ahora() const {
        return ColaEnvios::Instante(std::chrono::milliseconds(ms_.load()));
    }
    void Avanzar(std::chrono::milliseconds d) { ms_ += d.count(); }
    ColaEnvios::Reloj Reloj() {
        return [this] { return Ahora(); };
    }

  private:
    std::atomic<long long> ms_{1'000'000};
};

}  // namespace vivi::test
