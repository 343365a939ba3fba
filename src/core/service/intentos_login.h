#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/time/clock.h"

namespace vivi {

// Failed logins per user name and client address, so that nobody can guess a password at
// the speed of the server. After kFallos failures within kPeriodo the pair is locked out:
// its attempts are refused at once, without a password check, for a window of
// kPrimerBloqueo that doubles with every further lock up to kMaxBloqueo; a failure after
// a window has ended locks the pair again at once. A success forgets the pair, and so
// does kPeriodo without a failure after its last one or its last window. Other names and
// other addresses are never affected. Safe from every worker thread at once; nothing
// here waits.
class IntentosLogin {
  public:
    static constexpr int kFallos = 5;
    static constexpr std::chrono::minutes kPeriodo{10};
    static constexpr std::chrono::minutes kPrimerBloqueo{1};
    static constexpr std::chrono::minutes kMaxBloqueo{15};
    // Pairs remembered at most: a flood of made-up names pushes out the pairs that are
    // not locked, longest quiet first, before any locked one.
    static constexpr std::size_t kMaxEntradas = 4096;

    // What remains of the pair's window, rounded up to the second; zero when it may try.
    std::chrono::seconds Bloqueo(const std::string& usuario, const std::string& ip);
    // A failed check of the pair; the window it opens (zero when it opens none).
    std::chrono::minutes Fallo(const std::string& usuario, const std::string& ip);
    void Exito(const std::string& usuario, const std::string& ip);

    std::size_t Entradas() const;

  private:
    struct Entrada {
        int fallos = 0;  // before the first window, counted from primerFallo
        clock::TimePoint primerFallo{};
        clock::TimePoint ultimoFallo{};
        int bloqueos = 0;
        clock::TimePoint inicioBloqueo{};
        std::chrono::minutes duracionBloqueo{0};
    };
    using Clave = std::pair<std::string, std::string>;

    static bool Bloqueada(const Entrada& e, clock::TimePoint ahora);
    static bool Olvidable(const Entrada& e, clock::TimePoint ahora);
    void PodarSiToca(clock::TimePoint ahora);
    void HacerSitio(clock::TimePoint ahora);

    mutable std::mutex mu_;
    std::map<Clave, Entrada> entradas_;  // guarded by mu_
    clock::TimePoint ultimaPoda_{};      // guarded by mu_
};

}  // namespace vivi
