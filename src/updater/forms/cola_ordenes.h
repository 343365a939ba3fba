#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace vivi::forms {

// What the user does to the update model while a check runs on its own thread: the window
// queues it here and the model's thread runs it at its next message processing, so the
// model is only ever touched by one thread at a time.
class ColaOrdenes {
  public:
    using Orden = std::function<void()>;

    // The check's thread starts: orders wait for it from now on.
    void Abrir();
    // False when no check runs: the caller then runs the order itself.
    bool Encolar(Orden orden);
    // On the check's thread: runs what has been queued.
    void Procesar();
    // After the check's thread has ended: runs what came too late and stops queueing.
    void Cerrar();

  private:
    std::deque<Orden> Tomar();

    std::mutex mu_;
    bool abierta_ = false;
    std::deque<Orden> ordenes_;
};

}  // namespace vivi::forms
