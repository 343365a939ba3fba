#include "webres/metodos_disponibilidad.h"

#include "webres/disponibilidad/habitaciones_libres.h"
#include "webres/disponibilidad/habitaciones_no_libres.h"

namespace vivi::webres {

void RegistrarMetodosDisponibilidad(http::MethodTable& t) {
    t.Add("GetHabitacionesLibresTipo", &GetHabitacionesLibresTipo);
    t.Add("GetHabitacionesLibres", &GetHabitacionesLibres);
    t.Add("GetHabitacionesNoLibres", &GetHabitacionesNoLibres);
}

}  // namespace vivi::webres
