#pragma once

#include <cstddef>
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
// A long walk that changes nothing (every night refused, say) writes its first kCuota lines
// and then only the lines of the night it ended on, after a line telling how many it left
// out: its trace is a few KB, not one set of lines per night at every start. The lines of a
// night whose change the channel manager took are always written.
class TrazaEnvio : public Logger {
  public:
    static constexpr std::size_t kCuota = 100;

    TrazaEnvio(Logger& log, bool retener) : log_(log), retener_(retener) {}

    void EscribirLog(std::uint8_t nivel, std::string_view mensaje) override;
    void EscribirLogChannel(std::uint8_t nivel, std::string_view mensaje) override;

    // A night begins: past the quota, the last night's lines are left out.
    void NuevaNoche();
    // Writes the lines held back, and every later one at once, up to the quota again.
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
    std::vector<Linea> retenidas_;  // within the quota
    std::vector<Linea> noche_;      // past the quota: the night's so far
    std::size_t lineas_ = 0;        // since the start or the last Soltar
    std::size_t omitidas_ = 0;
};

}  // namespace vivi::channel
