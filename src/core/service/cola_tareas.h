#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vivi {

// Work that a call hands off so that its client does not wait for it: one thread of its
// own runs the tasks one at a time, in the order they came. The backlog is bounded, so a
// stuck task cannot make the queue grow without end. Stopping abandons what has not
// started (each abandoned task is told so) and waits for the running one, which can
// watch Deteniendo() to end early.
class ColaTareas {
  public:
    struct Tarea {
        std::function<void()> ejecutar;   // must not throw
        std::function<void()> abandonar;  // optional; run by the stopping thread
    };

    explicit ColaTareas(std::size_t capacidad);
    ~ColaTareas();
    ColaTareas(const ColaTareas&) = delete;
    ColaTareas& operator=(const ColaTareas&) = delete;

    // False, with the task dropped, when the backlog is full or the queue is stopping.
    bool Encolar(Tarea tarea);
    // Blocks until nothing is queued or running.
    void EsperarVacia();
    // Idempotent. After it, no task runs and the thread is gone.
    void Detener();
    const std::atomic<bool>& Deteniendo() const { return deteniendo_; }

  private:
    void Trabajar();

    const std::size_t capacidad_;
    std::mutex mu_;
    std::condition_variable hay_tarea_;
    std::condition_variable vacia_;
    std::deque<Tarea> tareas_;
    bool ocupada_ = false;
    std::atomic<bool> deteniendo_{false};
    std::thread hilo_;  // last: starts once the state above exists
};

}  // namespace vivi
