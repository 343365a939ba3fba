#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/log/logger.h"
#include "core/time/clock.h"

namespace vivi::log {

// How many lines the calls of one client address may write to the log in a minute. A
// client calling flat out (the staff app's database list asked a thousand times a second,
// say) would otherwise fill the disk at its own pace. Lines beyond the rate are counted,
// not written; once the address's minute is over, one line says how many were left out.
// The minute starts at the address's first line. An address is counted, and named in its
// summary, by its ClaveDireccion (an IPv6 host by its /64). Safe to use from every thread
// at once.
class LimitePorDireccion {
  public:
    static constexpr std::size_t kLineasPorMinuto = 60;
    // Addresses counted at once at most. Lines of further addresses are written as they
    // come until a minute ends for one of those counted: the table stays bounded, and a
    // flood from that many addresses is beyond what a per-address limit can hold anyway.
    static constexpr std::size_t kMaxDirecciones = 4096;

    // The summaries go to `destino`, never limited. A thread of the object's own writes
    // each within about a second of its minute's end.
    explicit LimitePorDireccion(Logger& destino);
    // Writes the summaries still pending (those of minutes not yet over too).
    ~LimitePorDireccion();
    LimitePorDireccion(const LimitePorDireccion&) = delete;
    LimitePorDireccion& operator=(const LimitePorDireccion&) = delete;

    // Counts a line caused by a call from `ip`: true when it is to be written. Writes the
    // summary of the address's last minute first when that has just ended.
    bool Admite(const std::string& ip);
    // Writes the summaries of the minutes that have ended (the thread calls it; a test
    // with a fixed clock may call it too).
    void Resumir();

    // "Omitidas N líneas de llamadas desde IP en el último minuto: ..."
    static std::string TextoResumen(const std::string& ip, std::uint64_t omitidas);

  private:
    struct Cuenta {
        clock::TimePoint desde;
        std::size_t escritas = 0;
        std::uint64_t omitidas = 0;
    };
    using Cuentas = std::map<std::string, Cuenta>;

    // Takes out the address's count when its minute has ended, its summary (if any) into
    // `resumenes`. Under the lock.
    void Cerrar(Cuentas::iterator it, std::vector<std::string>& resumenes);
    // Closes every count whose minute has ended. Under the lock.
    void CerrarVencidas(clock::TimePoint ahora, std::vector<std::string>& resumenes);
    void Escribir(const std::vector<std::string>& resumenes);
    void Hilo(std::stop_token stop);

    Logger& destino_;
    std::mutex mu_;
    std::condition_variable_any pendiente_;
    Cuentas cuentas_;              // guarded by mu_
    std::size_t conOmitidas_ = 0;  // counts with lines left out; guarded by mu_
    std::jthread hilo_;            // last: stopped and joined before the rest goes
};

// The log a remote call (or a session's event) writes through. Lines at level 2, and
// every line of a call of a method that may write, go out as they come; the others count
// against the client address that opened the call's session (see LimitePorDireccion). A
// session that has proven nothing (neither the client password nor a staff login) is
// anyone's, whatever the settings: all its lines count, or calls without a login, with the
// wrong arguments or opening a session each would fill the disk at level 2. Lines of the
// service's own work (timers, the pools, the local server's choices) never pass through
// here.
class LogDeLlamada : public Logger {
  public:
    // Without a limit, every line goes out. `escribe`: the lines are a write's (or a
    // session event's), written whenever the session has proven itself. `probada` tells,
    // at each line, whether the session has proven who opened it; none: it has.
    LogDeLlamada(Logger& destino, LimitePorDireccion* limite, std::string ip, bool escribe,
                 std::function<bool()> probada = nullptr);

    void EscribirLog(std::uint8_t nivel, std::string_view mensaje) override;
    void EscribirLogChannel(std::uint8_t nivel, std::string_view mensaje) override;

  private:
    Logger& destino_;
    LimitePorDireccion* limite_;
    const std::string ip_;
    const bool escribe_;
    const std::function<bool()> probada_;
};

}  // namespace vivi::log
