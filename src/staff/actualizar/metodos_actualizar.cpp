/*
 * Registers the staff app's reservation update under the name ActualizarReserva, through the
 * table's AddLocking rather than Add.
 */
#include "staff/actualizar/metodos_actualizar.h"

#include "staff/actualizar/actualizar_reserva.h"

namespace vivi::staff {

void RegistrarMetodosActualizar(http::MethodTable& t) {
    t.AddLocking("ActualizarReserva", &ActualizarReserva);
}

}  // namespace vivi::staff
