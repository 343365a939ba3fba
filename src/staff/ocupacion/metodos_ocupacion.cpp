/*
 * Registers the occupancy board method under the name the app calls it by.
 */
#include "staff/ocupacion/metodos_ocupacion.h"

#include "staff/ocupacion/ocupacion.h"

namespace vivi::staff {

void RegistrarMetodosOcupacion(http::MethodTable& t) {
    t.Add("GetHabitacionesOcupadasJSON", &GetHabitacionesOcupadasJSON);
}

}  // namespace vivi::staff
