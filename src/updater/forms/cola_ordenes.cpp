/*
 * Passes closures from the window's thread to the check's thread under one mutex. Abrir starts
 * queueing. Encolar refuses once the queue is closed, so the caller runs the order itself.
 * Procesar empties the queue on the check's thread, and Cerrar stops queueing and runs whatever
 * arrived too late.
 */
#include "updater/forms/cola_ordenes.h"

#include <utility>

namespace vivi::forms {

void ColaOrdenes::Abrir() {
    std::lock_guard lock(mu_);
    abierta_ = true;
}

bool ColaOrdenes::Encolar(Orden orden) {
    std::lock_guard lock(mu_);
    if (!abierta_) return false;
    ordenes_.push_back(std::move(orden));
    return true;
}

std::deque<ColaOrdenes::Orden> ColaOrdenes::Tomar() {
    std::lock_guard lock(mu_);
    return std::exchange(ordenes_, {});
}

void ColaOrdenes::Procesar() {
    // Run unlocked: an order may report status, which processes messages again.
    for (auto& orden : Tomar()) orden();
}

void ColaOrdenes::Cerrar() {
    std::deque<Orden> tarde;
    {
        std::lock_guard lock(mu_);
        abierta_ = false;
        tarde = std::exchange(ordenes_, {});
    }
    for (auto& orden : tarde) orden();
}

}  // namespace vivi::forms
