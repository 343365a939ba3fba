/*
 * Publishes the reservation details method under its function's name through the plain Add.
 */
#include "staff/detalles/metodos_detalles.h"

#include "staff/detalles/detalles_reserva.h"

namespace vivi::staff {

void RegistrarMetodosDetalles(http::MethodTable& t) {
    t.Add("GetDetallesReservaMobile", &GetDetallesReservaMobile);
}

}  // namespace vivi::staff
