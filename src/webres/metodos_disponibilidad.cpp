/*
 * Binds the three availability methods to their published names, each through AddReadOnly; every
 * name matches its function's name.
 */
#include "webres/metodos_disponibilidad.h"

#include "webres/disponibilidad/habitaciones_libres.h"
#include "webres/disponibilidad/habitaciones_no_libres.h"

namespace vivi::webres {

void RegistrarMetodosDisponibilidad(http::MethodTable& t) {
    t.AddReadOnly("GetHabitacionesLibresTipo", &GetHabitacionesLibresTipo);
    t.AddReadOnly("GetHabitacionesLibres", &GetHabitacionesLibres);
    t.AddReadOnly("GetHabitacionesNoLibres", &GetHabitacionesNoLibres);
}

}  // namespace vivi::webres
