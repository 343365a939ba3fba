/*
 * Publishes the housekeeping room list and the availability switch, each under its own function's
 * name.
 */
#include "staff/gobernanta/metodos_gobernanta.h"

#include "staff/gobernanta/gobernanta.h"

namespace vivi::staff {

void RegistrarMetodosGobernanta(http::MethodTable& t) {
    t.Add("GetHabitacionesGobernantaJSON", &GetHabitacionesGobernantaJSON);
    t.Add("CambiarDisponibilidad", &CambiarDisponibilidad);
}

}  // namespace vivi::staff
