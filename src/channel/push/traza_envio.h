#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/logger.h"

namespace vivi::channel {

// The trace of one try of a push, written through the service's logger. A try of a push
// whose failure is logged already holds its lines back (retener): one that fails again for
// the same reason tells nothing new, and the queue drops them. They are written, in order,
// once the try changes something at the channel manager or ends otherwise (Soltar).
class TrazaEnvio : public Logger {
  public:
    TrazaEnvio(Logger& log, bool retener) : log_(log), retener_(retener) {}

    void EscribirLog(std::uint8_t nivel, std::string_view mensaje) override;
    void EscribirLogChannel(std::uint8_t nivel, std::string_view mensaje) override;

    // Writes the lines held back, and every later one at once.
    void Soltar();

  private:
    struct Linea {
        bool canal;  // the channel log's, else the service log's
        std::uint8_t nivel;
        std::string texto;
    };
    void Escribir(const Linea& linea);
    void Anotar(Linea linea);

    Logger& log_;
    std::mutex mu_;
    bool retener_;
    std::vector<Linea> retenidas_;
};

}  // namespace vivi::channel
