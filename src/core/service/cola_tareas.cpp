/*
 * Runs handed-off tasks one at a time on one worker thread, in arrival order, with all shared
 * state under mu_. Encolar appends and wakes the thread; Trabajar runs each task without the lock
 * and signals vacia_ once nothing is queued or running; Detener empties the backlog, joins the
 * thread, then calls each abandoned task's abandonar.
 */
#include "core/service/cola_tareas.h"

#include <utility>

namespace vivi {

ColaTareas::ColaTareas(std::size_t capacidad)
    : capacidad_(capacidad), hilo_([this] { Trabajar(); }) {}

ColaTareas::~ColaTareas() { Detener(); }

bool ColaTareas::Encolar(Tarea tarea) {
    {
        std::lock_guard lock(mu_);
        // With a capacity of 0, every task is refused.
        if (deteniendo_ || tareas_.size() >= capacidad_) return false;
        tareas_.push_back(std::move(tarea));
    }
    hay_tarea_.notify_one();
    return true;
}

void ColaTareas::EsperarVacia() {
    std::unique_lock lock(mu_);
    vacia_.wait(lock, [this] { return tareas_.empty() && !ocupada_; });
}

void ColaTareas::Detener() {
    std::deque<Tarea> abandonadas;
    {
        std::lock_guard lock(mu_);
        deteniendo_ = true;
        abandonadas.swap(tareas_);
    }
    hay_tarea_.notify_all();
    if (hilo_.joinable()) hilo_.join();
    // Abandoned tasks are told only after the join, with mu_ released.
    for (Tarea& t : abandonadas) {
        if (t.abandonar) t.abandonar();
    }
    // Waiters in EsperarVacia now see an empty backlog and ocupada_ false, so they return.
    vacia_.notify_all();
}

void ColaTareas::Trabajar() {
    std::unique_lock lock(mu_);
    for (;;) {
        hay_tarea_.wait(lock, [this] { return deteniendo_ || !tareas_.empty(); });
        if (deteniendo_) break;
        Tarea t = std::move(tareas_.front());
        tareas_.pop_front();
        ocupada_ = true;
        // Encolar and EsperarVacia are not held up while the task runs.
        lock.unlock();
        try {
            t.ejecutar();
        } catch (...) {
            // A task that breaks its promise must not take the queue down with it.
        }
        t = {};  // what the task holds goes before the queue reads as idle
        lock.lock();
        ocupada_ = false;
        if (tareas_.empty()) vacia_.notify_all();
    }
    ocupada_ = false;
}

}  // namespace vivi
