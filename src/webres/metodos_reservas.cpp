/*
 * Publishes GuardarReserva under its own name through AddLocking.
 */
#include "webres/metodos_reservas.h"

#include "webres/guardar/guardar_reserva.h"

namespace vivi::webres {

void RegistrarMetodosReservas(http::MethodTable& t) {
    t.AddLocking("GuardarReserva", &GuardarReserva);
}

}  // namespace vivi::webres
