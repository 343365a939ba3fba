#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/log/logger.h"
#include "core/service/cola_tareas.h"
#include "core/service/diario_envios.h"

namespace vivi {

// The channel-manager pushes that saves leave behind, run one at a time on a thread of
// their own in the order they came, and kept in a journal file (DiarioEnvios) from the
// moment they are queued until they have run, so that none is lost:
// - a full queue: the memory queue holds `capacidad` pushes; the others wait in the
//   journal and move in, in order, as room comes;
// - a stop or the daily restart: what has not run stays in the journal, the running push
//   (cut short through Deteniendo()) included, and runs after the next start (Reanudar);
// - a crash: the journal's line is on the disk before Encolar returns.
// A push is known by its key, a line of the owner's text saying what to push; a key
// already waiting to start is not queued again (the push reads its rows when it starts).
// A journal that cannot be written is logged, and the pushes then live in memory only.
class ColaEnvios {
  public:
    // Runs the push of a key; must not throw (it logs its own failures).
    using Enviar = std::function<void(const std::string& clave)>;

    // diario: the journal's file; pushes left in it by the last run wait for Reanudar.
    ColaEnvios(Logger& log, std::filesystem::path diario, std::size_t capacidad);
    // Stops first.
    ~ColaEnvios();
    ColaEnvios(const ColaEnvios&) = delete;
    ColaEnvios& operator=(const ColaEnvios&) = delete;

    // Thread-safe; never throws for the journal's sake. While stopping, the push is kept
    // for the next start.
    void Encolar(const std::string& clave, const Enviar& enviar);
    // Queues the pushes that the journal held at the start.
    void Reanudar(const Enviar& enviar);

    // Blocks until nothing is queued or running.
    void EsperarVacia() { tareas_.EsperarVacia(); }
    // Idempotent. Logs how many pushes the journal keeps for the next start.
    void Detener();
    const std::atomic<bool>& Deteniendo() const { return tareas_.Deteniendo(); }
    // The thread the pushes run on, for work that must wait its turn behind them.
    ColaTareas& Tareas() { return tareas_; }

  private:
    void AbrirDiario(const std::filesystem::path& ruta);
    void Anotar(std::uint64_t id, const std::string& clave);
    void Borrar(std::uint64_t id);
    void FalloDiario(const std::exception& e);
    void Alimentar(const Enviar& enviar);
    void Ejecutar(std::uint64_t id, const std::string& clave, const Enviar& enviar);

    Logger& log_;
    std::mutex mu_;
    std::optional<DiarioEnvios> diario_;               // none: the file could not be opened
    std::map<std::uint64_t, std::string> pendientes_;  // not run yet, by id: in order
    std::unordered_map<std::string, std::uint64_t> sin_empezar_;  // key -> its waiting push
    std::uint64_t siguiente_ = 1;
    std::uint64_t encolados_ = 0;  // the pushes up to this id have gone into tareas_
    bool parada_avisada_ = false;
    ColaTareas tareas_;  // last: its thread starts once the state above exists
};

}  // namespace vivi
