#include "core/service/cola_envios.h"

#include <exception>
#include <utility>

namespace vivi {

ColaEnvios::ColaEnvios(Logger& log, std::filesystem::path diario, std::size_t capacidad)
    : log_(log), tareas_(capacidad) {
    AbrirDiario(diario);
}

ColaEnvios::~ColaEnvios() { Detener(); }

void ColaEnvios::AbrirDiario(const std::filesystem::path& ruta) {
    std::lock_guard lock(mu_);
    try {
        diario_.emplace(ruta);
    } catch (const std::exception& e) {
        FalloDiario(e);
        return;
    }
    for (const DiarioEnvios::Entrada& e : diario_->Pendientes()) {
        pendientes_.emplace(e.id, e.clave);
        sin_empezar_.emplace(e.clave, e.id);
        siguiente_ = e.id + 1;
    }
}

void ColaEnvios::Encolar(const std::string& clave, const Enviar& enviar) {
    {
        std::lock_guard lock(mu_);
        if (sin_empezar_.contains(clave)) return;
        const std::uint64_t id = siguiente_++;
        Anotar(id, clave);
        pendientes_.emplace(id, clave);
        sin_empezar_.emplace(clave, id);
        Alimentar(enviar);
    }
    // The save answers once this returns: its push must outlive a crash of the machine as
    // the reservation does. Outside the lock, so saves at once share one flush.
    if (!diario_) return;
    try {
        diario_->Sincronizar();
    } catch (const std::exception& e) {
        FalloDiario(e);
    }
}

void ColaEnvios::Reanudar(const Enviar& enviar) {
    std::lock_guard lock(mu_);
    if (!pendientes_.empty()) {
        log_.EscribirLog(kInfo, "Envíos al channel manager pendientes de antes del arranque: " +
                                    std::to_string(pendientes_.size()));
    }
    Alimentar(enviar);
}

void ColaEnvios::Detener() {
    tareas_.Detener();
    std::lock_guard lock(mu_);
    if (parada_avisada_ || pendientes_.empty()) return;
    parada_avisada_ = true;
    const std::string n = std::to_string(pendientes_.size());
    if (diario_) {
        log_.EscribirLog(kInfo, "El servicio se detiene con " + n +
                                    " envíos al channel manager pendientes; se harán al "
                                    "arrancar de nuevo.");
    } else {
        log_.EscribirLog(kError, "El servicio se detiene con " + n +
                                     " envíos al channel manager pendientes, que se pierden: "
                                     "no hay fichero de envíos pendientes.");
    }
}

// Moves the pushes that wait in the journal alone into the memory queue, in order, while
// it has room. Called with mu_ held.
void ColaEnvios::Alimentar(const Enviar& enviar) {
    for (auto it = pendientes_.upper_bound(encolados_); it != pendientes_.end(); ++it) {
        const std::uint64_t id = it->first;
        ColaTareas::Tarea tarea;
        tarea.ejecutar = [this, id, clave = it->second, enviar] { Ejecutar(id, clave, enviar); };
        // Full: the push that runs next takes the rest in when it ends. Stopping: they
        // stay in the journal for the next start.
        if (!tareas_.Encolar(std::move(tarea))) return;
        encolados_ = id;
    }
}

void ColaEnvios::Ejecutar(std::uint64_t id, const std::string& clave, const Enviar& enviar) {
    {
        std::lock_guard lock(mu_);
        // A save from now on may write after this push has read: it queues one more.
        const auto it = sin_empezar_.find(clave);
        if (it != sin_empezar_.end() && it->second == id) sin_empezar_.erase(it);
    }
    try {
        enviar(clave);
    } catch (...) {
        // A push that breaks its promise has run all the same: it is not run again.
    }
    // Cut short by the stop: it runs again after the next start.
    if (tareas_.Deteniendo()) return;
    std::lock_guard lock(mu_);
    pendientes_.erase(id);
    Borrar(id);
    Alimentar(enviar);
}

void ColaEnvios::Anotar(std::uint64_t id, const std::string& clave) {
    if (!diario_) return;
    try {
        diario_->Anotar({id, clave});
    } catch (const std::exception& e) {
        FalloDiario(e);
    }
}

void ColaEnvios::Borrar(std::uint64_t id) {
    if (!diario_) return;
    try {
        // Emptied, the file starts again from nothing rather than grow for ever.
        if (pendientes_.empty()) {
            diario_->Vaciar();
        } else {
            diario_->Borrar(id);
        }
    } catch (const std::exception& e) {
        FalloDiario(e);
    }
}

void ColaEnvios::FalloDiario(const std::exception& e) {
    log_.EscribirLog(kError, std::string("Error en el fichero de envíos al channel manager "
                                         "pendientes: ") +
                                 e.what());
}

}  // namespace vivi
