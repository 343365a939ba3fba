/*
 * Registers the free rooms with details method in the method table under the name the app calls it
 * by.
 */
#include "staff/libres/metodos_libres.h"

#include "staff/libres/habitaciones_detalle_libres.h"

namespace vivi::staff {

void RegistrarMetodosLibres(http::MethodTable& t) {
    t.Add("GetHabitacionesDetalleLibres", &GetHabitacionesDetalleLibres);
}

}  // namespace vivi::staff
