#include "core/service/fallos_base_datos.h"

#include <algorithm>

#include "core/log/consola.h"

namespace vivi {

std::string FallosBaseDatos::TextoFallo(const std::string& motivo) {
    return "Fallo de la base de datos en las llamadas: " + motivo;
}

void FallosBaseDatos::Llamada(const db::CallWatch& vista) noexcept {
    try {
        if (vista.failure()) {
            Fallo(vista.failure()->what());
        } else if (vista.committed() && fallando_.load(std::memory_order_relaxed)) {
            Vuelta();
        }
    } catch (...) {
        // Only the log's own strings can fail here; the call has answered already.
    }
}

// The lines are written under the lock, so that they reach the log and the console in
// the order they were decided.
void FallosBaseDatos::Fallo(const std::string& motivo) {
    std::lock_guard lock(mu_);
    ultimo_ = clock::Now();
    fallando_ = true;
    if (dichos_.size() >= kMotivos ||
        std::find(dichos_.begin(), dichos_.end(), motivo) != dichos_.end()) {
        return;
    }
    dichos_.push_back(motivo);
    EscribirLogYConsola(log_, kError, TextoFallo(motivo));
}

void FallosBaseDatos::Vuelta() {
    std::lock_guard lock(mu_);
    if (!fallando_ || clock::Dentro(ultimo_, clock::Now(), kCalma)) return;
    fallando_ = false;
    dichos_.clear();
    EscribirLogYConsola(log_, kInfo, kTextoVuelta);
}

}  // namespace vivi
