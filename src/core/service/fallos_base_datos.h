#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "core/db/call_watch.h"
#include "core/log/logger.h"
#include "core/time/clock.h"

namespace vivi {

// The failures of the databases themselves that the calls meet (db::FalloDeLaBase: a full
// disk, a file that cannot be read or written...). They are the hotel's matter, not the
// client's whose call met them, so they never count against a client address's share of
// the log: each reason (the engine's text, which names the file and the operating
// system's cause) is said in the service log and on the console the first time a call
// meets it, until the calls write to the database again; that is said once too. A disk
// that is nearly full lets some writes through and refuses others, so writing again
// counts only a minute after the last failure. A flood of failing calls writes at most
// kMotivos lines meanwhile. Safe from every thread.
class FallosBaseDatos {
  public:
    static constexpr auto kCalma = std::chrono::minutes(1);
    static constexpr std::size_t kMotivos = 8;

    explicit FallosBaseDatos(Logger& log) : log_(log) {}
    FallosBaseDatos(const FallosBaseDatos&) = delete;
    FallosBaseDatos& operator=(const FallosBaseDatos&) = delete;

    // What a call's requests met, once the call has ended. Never throws.
    void Llamada(const db::CallWatch& vista) noexcept;

    // "Fallo de la base de datos en las llamadas: REASON"
    static std::string TextoFallo(const std::string& motivo);
    static constexpr std::string_view kTextoVuelta =
        "Las llamadas vuelven a escribir en la base de datos sin fallos";

  private:
    void Fallo(const std::string& motivo);
    void Vuelta();

    Logger& log_;
    std::mutex mu_;
    std::atomic<bool> fallando_{false};  // written under mu_; read without it by every call
    std::vector<std::string> dichos_;    // reasons said since the calls last wrote; mu_
    clock::TimePoint ultimo_{};          // the last failure; mu_
};

}  // namespace vivi
