/*
 * Registers the staff app's four reservation methods in the method table, each under the name the
 * app calls it by.
 */
#include "staff/reservas/metodos_reservas.h"

#include "staff/reservas/comprobaciones_reserva.h"
#include "staff/reservas/eliminar_reserva_mobile.h"
#include "staff/reservas/guardar_reserva_mobile.h"

namespace vivi::staff {

void RegistrarMetodosReservasMobile(http::MethodTable& t) {
    // Only the save is registered with AddLocking; the deletion and both room checks use plain
    // Add.
    t.AddLocking("GuardarReservaMobile", &GuardarReservaMobile);
    t.Add("EliminarReservaMobile", &EliminarReservaMobile);
    t.Add("GetHabitacionesNoLibresMobile", &GetHabitacionesNoLibresMobile);
    t.Add("TienePreciosPorDia", &TienePreciosPorDia);
}

}  // namespace vivi::staff
