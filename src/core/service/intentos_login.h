#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/time/clock.h"

namespace vivi {

// Failed password checks per user name and client address, and per address alone, so
// that nobody can guess a password at the speed of the server.
//
// An attempt is counted before its password is checked (Empezar), so checks that run at
// once cannot pass the count: a pair has at most as many checks running as failures it
// may still have. An attempt that finds them all running waits, up to kEsperaTurno, for one
// to end: a success (or a check given up) frees its place, and a failure that locks refuses
// the attempt; staff devices logging in together with the right password all get in, one
// check after another. After kFallos failures of one name at one address within kPeriodo, or
// kFallosDireccion failures of any names at one address, that pair (or the whole address)
// is locked out: its attempts are refused at once, without a check, for a window of
// kPrimerBloqueo that doubles with every further lock up to kMaxBloqueo; after a window
// one check at a time goes on, and its failure locks again at once. A success forgets the
// pair (not the address: one good login does not buy more guesses at the others), and so
// does kPeriodo without a failure after the last one or the last window. Other names and
// other addresses are not affected (but for the shared entry below).
//
// At most `maxEntradas` pairs and as many addresses are remembered, and a lock lasts its
// window whatever others do: making room never drops what is locked or being checked. It
// may drop a pair, whose failures stay counted at its address, but an address only once
// its failures are forgotten and it has had no success for kPeriodo. When nothing can be
// dropped, the address stands in for a pair it cannot remember (one such check at a time,
// and its failure locks the address), and its group (http::GrupoDireccion: an IPv4 address
// itself, an IPv6 /64 its /48) stands in for an address it cannot remember, with the
// address rule, in a second table of as many groups: a flood from the /64s of one /48
// locks out that /48's further /64s, not an address elsewhere that never guessed. Only
// when that table is full as well does one shared entry stand in for the rest, so a flood
// from more groups than both tables hold locks out the groups they do not, but not one
// where someone has logged in lately.
//
// Safe from every worker thread at once; only Empezar waits, and only for checks running.
class IntentosLogin {
    struct Entrada {
        int fallos = 0;  // before the first window, counted from primerFallo
        clock::TimePoint primerFallo{};
        clock::TimePoint ultimoFallo{};
        int bloqueos = 0;
        clock::TimePoint inicioBloqueo{};
        std::chrono::minutes duracionBloqueo{0};
        int enCurso = 0;                 // checks admitted and not yet settled
        bool sustituye = false;          // a check of a pair this address stands in for runs
        clock::TimePoint ultimoExito{};  // of an address: keeps it remembered a while
    };
    using Clave = std::pair<std::string, std::string>;
    using TablaPares = std::map<Clave, Entrada>;
    using TablaDirecciones = std::map<std::string, Entrada>;

  public:
    static constexpr int kFallos = 5;
    static constexpr int kFallosDireccion = 20;
    static constexpr std::chrono::minutes kPeriodo{10};
    static constexpr std::chrono::minutes kPrimerBloqueo{1};
    static constexpr std::chrono::minutes kMaxBloqueo{15};
    static constexpr std::size_t kMaxEntradas = 4096;
    // A login's check takes a few milliseconds of the database: seconds are many turns.
    static constexpr std::chrono::milliseconds kEsperaTurno{5000};

    explicit IntentosLogin(std::size_t maxEntradas = kMaxEntradas,
                           std::chrono::milliseconds esperaTurno = kEsperaTurno);
    IntentosLogin(const IntentosLogin&) = delete;
    IntentosLogin& operator=(const IntentosLogin&) = delete;

    // The windows that a failure opened (zero when none).
    struct Ventanas {
        std::chrono::minutes usuario{0};    // the name at the address
        std::chrono::minutes direccion{0};  // every name at the address
        // The address's window is its group's (grupo: the group, when the address was not
        // remembered) or the one shared by every address not remembered (otrasDirecciones).
        std::string grupo;
        bool otrasDirecciones = false;
        std::chrono::minutes Mayor() const { return std::max(usuario, direccion); }
        // Whom the address's window shuts out, as the log names it: the address, its
        // group, or "ADDRESS y otras direcciones".
        std::string Desde(const std::string& clave) const;
    };

    // One attempt: admitted, holding its place in the count until it is settled by Exito
    // or Fallo, or refused: locked out (Espera() > 0), or finding the checks it may have
    // still all running when its wait ended (Ocupado()). Given up unsettled (a check that
    // could not be made), it counts nothing.
    class Intento {
      public:
        Intento(Intento&& otro) noexcept;
        Intento& operator=(Intento&&) = delete;
        ~Intento();

        bool Admitido() const { return admitido_; }
        // How long to wait before trying again, rounded up to the second; zero when
        // admitted.
        std::chrono::seconds Espera() const { return espera_; }
        // Refused with no lock: the checks it may have were all running.
        bool Ocupado() const { return ocupado_; }
        void Exito();
        Ventanas Fallo();
        // A failure that checked no password (the database could not be opened): it counts
        // against the address alone, as one of its kFallosDireccion; the name keeps its count.
        Ventanas FalloDeDireccion();

      private:
        friend class IntentosLogin;
        Intento() = default;

        IntentosLogin* dueno_ = nullptr;  // null when refused or settled
        bool admitido_ = false;
        TablaPares::iterator par_;
        bool conPar_ = false;  // false: the address stands in for the pair
        TablaDirecciones::iterator direccion_;
        bool conDireccion_ = false;  // false: its group's entry, or the shared one, stands in
        TablaDirecciones::iterator grupo_;
        bool conGrupo_ = false;  // false: the shared entry stands in for the address
        bool ocupado_ = false;
        std::chrono::seconds espera_{0};
    };

    // Waits while every check that the name or the address may have runs (see above).
    Intento Empezar(const std::string& usuario, const std::string& ip);

    // For a check that costs nothing and so is made before asking: Empezar and then Exito
    // or Fallo in one step, so that checks at once cannot pass the count either. When the
    // attempt is refused, its outcome is thrown away.
    struct Resultado {
        bool admitido = false;
        std::chrono::seconds espera{0};
        Ventanas ventanas;
    };
    Resultado Comprobado(const std::string& usuario, const std::string& ip, bool correcta);

    // Pairs and addresses remembered.
    std::size_t Entradas() const;
    std::size_t Direcciones() const;

  private:
    static bool Bloqueada(const Entrada& e, clock::TimePoint ahora);
    static bool Ocupada(const Entrada& e) { return e.enCurso > 0 || e.sustituye; }
    static bool Olvidable(const Entrada& e, clock::TimePoint ahora);
    // Nothing is lost when the entry goes.
    static bool Prescindible(const Entrada& e, clock::TimePoint ahora);
    static void Refrescar(Entrada& e, clock::TimePoint ahora);
    static std::chrono::seconds Resta(const Entrada& e, clock::TimePoint ahora);
    static std::chrono::minutes Siguiente(const Entrada& e);
    // What remains of the entry's window (zero when it is not locked).
    static std::chrono::seconds Cerrada(const Entrada& e, clock::TimePoint ahora);
    static bool Llena(const Entrada& e, int umbral);
    static std::chrono::minutes Contar(Entrada& e, int umbral, clock::TimePoint ahora);
    static std::chrono::minutes Bloquear(Entrada& e, clock::TimePoint ahora);
    // A table where no entry may go, from when and until when at the soonest; whatever
    // frees one earlier (a check settled, an entry dropped) forgets it. Spares a full
    // table's walk on every attempt of a flood.
    struct SinSitio {
        clock::TimePoint desde{}, hasta{};
        bool Sigue(clock::TimePoint ahora) const { return desde <= ahora && ahora < hasta; }
    };
    template <typename Tabla>
    bool HacerSitio(Tabla& tabla, SinSitio& sinSitio, clock::TimePoint ahora);
    // The entry of `clave`, made when missing and there is room; end() when there is none.
    template <typename Tabla>
    typename Tabla::iterator Buscar(Tabla& tabla, SinSitio& sinSitio,
                                    const typename Tabla::key_type& clave, clock::TimePoint ahora);
    // The entry that counts for the address: its own, else its group's, else none (the
    // shared one).
    void BuscarDireccion(Intento& i, const std::string& ip, clock::TimePoint ahora);

    void PodarSiToca(clock::TimePoint ahora);
    Intento EmpezarConCerrojo(const std::string& usuario, const std::string& ip,
                              clock::TimePoint ahora);  // with mu_ held
    Entrada& DeDireccion(const Intento& i) {
        if (i.conDireccion_) return i.direccion_->second;
        return i.conGrupo_ ? i.grupo_->second : otras_;
    }
    // Settles an admitted attempt (with mu_ held); `fallo` counts it as a failure, of the
    // address alone when `soloDireccion`.
    Ventanas Cerrar(Intento& i, bool exito, bool fallo, bool soloDireccion = false);
    // Drops the attempt's entries that hold nothing any more (with mu_ held).
    void BorrarSiLimpias(const Intento& i, clock::TimePoint ahora);

    const std::size_t maxEntradas_;
    const std::chrono::milliseconds esperaTurno_;
    mutable std::mutex mu_;
    std::condition_variable turnoLibre_;  // a check has been settled
    TablaPares pares_;               // guarded by mu_
    TablaDirecciones direcciones_;   // guarded by mu_
    TablaDirecciones grupos_;        // guarded by mu_
    Entrada otras_;                  // guarded by mu_
    SinSitio sinSitioPares_;         // guarded by mu_
    SinSitio sinSitioDirecciones_;   // guarded by mu_
    SinSitio sinSitioGrupos_;        // guarded by mu_
    clock::TimePoint ultimaPoda_{};  // guarded by mu_
};

// "1 minuto", "N minutos": a wait as the lockout's messages give it, never under a minute.
std::string MinutosEnTexto(std::chrono::seconds tiempo);

}  // namespace vivi
