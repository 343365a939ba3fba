#include "channel/push/habitaciones_libres.h"

#include <string>

#include "catalog/disponibilidad/lecturas_disponibilidad.h"

namespace vivi::channel {

int HabitacionesLibres(db::Transaction& tx, std::string_view tipo_habitacion, TDateTime desde,
                       TDateTime hasta) {
    const std::string tipo(tipo_habitacion);
    const auto libres = catalog::LeerHabitacionesLibres(tx, desde, hasta, tipo, std::nullopt);
    return static_cast<int>(libres.size()) -
           catalog::ContarProvisionalesSinHabitacion(tx, desde, hasta, tipo, std::nullopt);
}

}  // namespace vivi::channel
