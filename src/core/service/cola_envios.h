#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/log/logger.h"
#include "core/service/diario_envios.h"

namespace vivi {

// A save's push whose line could not be put in the journal (a full disk, a read-only or
// unreadable file): a restart would lose it, so the save must not commit.
class EnvioNoAnotado : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How one run of a push ended.
struct ResultadoEnvio {
    // The channel manager could not be reached, gave no answer or refused the push, or a
    // fault here that a later try may not meet stopped it: it stays and is tried again
    // later. Any other end (it got through, or met a failure that can never pass) leaves
    // the push done.
    bool reintentar = false;
    // The push fails alone: the channel manager refused it (a fault or an error status in
    // its answers) or the fault was here (the database). It tells nothing of whether the
    // channel manager can be reached.
    bool falla_sola = false;
    std::string motivo;       // why it did not get through, for the log
    bool contestado = false;  // the channel manager answered some request of the push
    // Writes the lines of the try that the push held back (see Enviar), if any: the queue
    // calls it when it logs the try's end, and not when the try failed again as logged.
    std::function<void()> traza;
    // Set while the try has more to do: the queue calls it for the next part, in turn with
    // the parts of the other pushes that run, and judges the try by the result of the last
    // part (the one that leaves it unset). Once the queue is stopping, the part it calls
    // must end the try (its trace says it was put off).
    std::function<ResultadoEnvio()> seguir;
};

// The wait before the next try of a push that could not reach the channel manager:
// `primera` after its first failure, twice the last one after each further failure, up to
// `maxima`.
struct EsperasReintento {
    std::chrono::milliseconds primera{std::chrono::seconds(30)};
    std::chrono::milliseconds maxima{std::chrono::minutes(10)};
};

// The channel-manager pushes that saves leave behind, run on a thread of their own, started
// in the order they came, and kept in a journal file (DiarioEnvios) from before
// their save commits until they have run, so that none is lost:
// - a kill: the save journals its push (Anotar) before it commits and lets it go once the
//   commit is done or rolled back; the push reads the reservation's rows when it runs, so
//   one whose save never committed finds nothing to send;
// - a stop or the daily restart: what has not run stays in the journal, the running push
//   (cut short through Deteniendo()) included, and runs after the next start (Reanudar);
// - the channel manager out of reach: the push stays and is tried again, 30 s after its
//   first failure, then twice as long each time, up to 10 minutes. While it is out of
//   reach, the pushes waiting for it (those a start found in the journal among them) are
//   tried one at a time on that schedule (one try tells for all), and the log gets one
//   line when the outage begins and one when it ends; a save's push is still tried once at
//   once and never waits behind them. An outage begins when a push that has not failed
//   before gets no answer, and ends when a push gets through;
// - a push that fails alone (again once an outage it met has ended, so others got
//   through, refused by the channel manager, or for a fault here, such as a database out
//   of reach): the same waits, its own, which no other push's success shortens; the log
//   gets a line for it each time its reason changes, and the outage lines are not written
//   for it. Its further tries hold their trace back, and one that fails again for the
//   reason logged writes nothing;
// - a journal that cannot be written (a full disk, a read-only file): its pushes still
//   run, those it held at the start included, and the file is written again, with what is
//   pending, as soon as it can be. Meanwhile no save may commit: Anotar refuses every push
//   whose line is not on the disk, so that each save answered OK has its push in the file.
// Up to kEnCurso pushes run side by side, one part at a time in turn (a push's part is one
// step of its own, a night, say: see ResultadoEnvio::seguir), so a long push holds up no
// other for longer than a part: a new push starts at once, even behind long ones. At most
// kReintentosEnCurso of them are tries again (or, during an outage, the one try that tells
// whether it is over), so the waiting ones never hold up a new push, and a new push is
// started before any try again that has come due.
// A push is known by its key, a line of the owner's text saying what to push; a key
// already waiting to start (or to be tried again) is not queued again, since the push
// reads its rows when it starts, and a push never runs beside another of its own key.
class ColaEnvios {
  public:
    // Runs the push of a key; must not throw (it logs its own failures). retener: the push
    // fails alone and its reason is logged; the try then holds its trace back and hands it
    // over in its result (ResultadoEnvio::traza).
    using Enviar = std::function<ResultadoEnvio(const std::string& clave, bool retener)>;
    using Instante = std::chrono::steady_clock::time_point;
    using Reloj = std::function<Instante()>;

    using Esperas = EsperasReintento;

    static constexpr std::size_t kEnCurso = 8;
    static constexpr std::size_t kReintentosEnCurso = 4;

    // A push that a save has journalled: it does not run while held, so it never reads the
    // reservation before the save's commit is visible. Let go by Soltar or the destructor.
    class Retenido {
      public:
        Retenido() = default;
        Retenido(Retenido&& otro) noexcept;
        Retenido& operator=(Retenido&& otro) noexcept;
        ~Retenido() { Soltar(); }
        void Soltar() noexcept;

      private:
        friend class ColaEnvios;
        Retenido(ColaEnvios* cola, std::uint64_t id) : cola_(cola), id_(id) {}
        ColaEnvios* cola_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // diario: the journal's file; pushes left in it by the last run wait for Reanudar.
    // reloj: where the waits' time comes from (none: the steady clock).
    ColaEnvios(Logger& log, std::filesystem::path diario, Esperas esperas = {}, Reloj reloj = {});
    // Stops first.
    ~ColaEnvios();
    ColaEnvios(const ColaEnvios&) = delete;
    ColaEnvios& operator=(const ColaEnvios&) = delete;

    // Journals the push of clave, on the disk when this returns, and holds it until the
    // result is let go: a save calls it just before its commit and lets go after the commit
    // or the rollback. A push of the key that waits already takes this save's too, and is
    // tried at once once let go. Thread-safe. Throws EnvioNoAnotado, holding nothing, when
    // the journal cannot be written (its line, or the whole file while it is broken): the
    // save must then fail. While stopping, the push is kept for the next start.
    [[nodiscard]] Retenido Anotar(const std::string& clave, const Enviar& enviar);
    // The same push let go at once, for work that is committed already.
    void Encolar(const std::string& clave, const Enviar& enviar);
    // Lets run the pushes that the journal held at the start.
    void Reanudar(const Enviar& enviar);

    // Blocks until no push runs or may run now (those held by their save and those waiting
    // for their next try do not count), or the queue has stopped.
    void EsperarVacia();
    // Has the thread look at the clock again (for a test that moves its own clock).
    void Despertar();
    // Idempotent. Logs how many pushes the journal keeps for the next start.
    void Detener();
    const std::atomic<bool>& Deteniendo() const { return deteniendo_; }

  private:
    struct Pendiente {
        std::string clave;
        int retenciones = 0;      // saves that journalled it and have not let it go
        bool nueva = true;        // not tried since a save queued it: tried at once
        bool del_diario = false;  // read from the journal, not queued by a save of this run
        int fallos = 0;           // tries in a row that did not get through
        Instante siguiente{};     // its next try, once it has failed
        std::string avisado{};    // the reason last logged for it failing alone; none: not alone
        bool en_curso = false;    // one of en_curso_
    };
    // A push that runs, waiting for its next part.
    struct EnCurso {
        std::uint64_t id = 0;
        bool sonda = false;      // the outage's try: it tells whether the outage is over
        bool reintento = false;  // a try again, not a new push
        bool empezado = false;   // it has had a part
        std::function<ResultadoEnvio()> seguir;
    };

    void Soltar(std::uint64_t id);
    void Trabajar();
    std::optional<std::uint64_t> Elegir(Instante ahora) const;
    bool ClaveEnCurso(const std::string& clave) const;
    std::optional<Instante> ProximaCita() const;
    void Empezar(std::uint64_t id);
    void Paso(std::unique_lock<std::mutex>& lock);
    void Acabar(const EnCurso& envio, const ResultadoEnvio& r);
    void CerrarEnCurso(std::unique_lock<std::mutex>& lock);
    void Reintentar(std::uint64_t id, bool sonda, const ResultadoEnvio& r, Instante ahora);
    void EscribirTraza(const ResultadoEnvio& r);
    void EmpezarCaida(const std::string& motivo, Instante ahora);
    void TerminarCaida(Instante ahora);
    std::chrono::milliseconds Espera(int fallos) const;
    void Avisar();

    // The journal; all of these with mu_ held.
    void Cargar(const std::vector<DiarioEnvios::Entrada>& entradas);
    bool AbrirDiario(Instante ahora);
    template <typename Escritura>
    bool EscribirDiario(Escritura&& escritura, Instante ahora);
    void Quitar(std::uint64_t id, Instante ahora);
    void FalloDiario(const std::exception& e, Instante ahora);
    [[noreturn]] void NoAnotado() const;
    void AvisarDiario(std::uint8_t nivel, const std::string& texto);

    Logger& log_;
    const std::filesystem::path ruta_;
    const Esperas esperas_;
    const Reloj reloj_;
    std::mutex mu_;
    std::condition_variable cambio_;        // to the thread: something may run
    std::condition_variable vacia_;         // from the thread: nothing may run now
    std::shared_ptr<DiarioEnvios> diario_;  // none: not open (not written since its fault)
    bool leido_ = false;                    // the file's pushes are in pendientes_
    bool diario_roto_ = false;              // its fault is logged; the next open that works says so
    std::string fallo_diario_;              // what the journal's last fault said
    Instante reabrir_{};                    // the thread's next try to open it again
    std::map<std::uint64_t, Pendiente> pendientes_;               // by id: in order
    std::unordered_map<std::string, std::uint64_t> sin_empezar_;  // key -> its waiting push
    std::deque<EnCurso> en_curso_;  // the pushes that run, the next to go on first
    std::uint64_t siguiente_ = 1;
    Enviar enviar_;       // none until the first push or Reanudar
    bool caida_ = false;  // the channel manager is out of reach
    bool contestado_ = false;  // a push has got through since the start
    int sondas_fallidas_ = 0;
    Instante proxima_sonda_{};
    bool quieta_ = false;  // the thread waits, with nothing it may run now
    bool parada_avisada_ = false;
    std::atomic<bool> deteniendo_{false};
    std::thread hilo_;  // last: starts once the state above exists
};

}  // namespace vivi
