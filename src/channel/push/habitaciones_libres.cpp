/*
 * Gives the push its free-room count for one room type and window by running the catalog's
 * availability read and taking its Libres().
 */
#include "channel/push/habitaciones_libres.h"

#include <string>

#include "catalog/disponibilidad/lecturas_disponibilidad.h"

namespace vivi::channel {

int HabitacionesLibres(db::Transaction& tx, std::string_view tipo_habitacion, TDateTime desde,
                       TDateTime hasta) {
    return catalog::LeerDisponibilidad(tx, {desde, hasta, std::string(tipo_habitacion), {}, {}})
        .Libres();
}

}  // namespace vivi::channel
