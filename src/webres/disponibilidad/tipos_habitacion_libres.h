#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/db/transaction.h"
#include "core/ini/service_settings.h"
#include "catalog/tipos_habitacion.h"
#include "core/time/datetime.h"

namespace vivi::webres {

// The eleven values of one room type offered on the web, in its record's order.
using ValoresTipoHabitacion = catalog::TipoHabitacionWeb;

// {"TIPOS_HABITACIONES":[...]}: each room type of `tipos`, in order, with its values and
// "LIBRES", the free rooms of the type for the stay (ContarHabitacionesLibres; may be 0 or
// negative, the reader decides what to offer). Built from the values themselves, so a
// description holding "--" shifts nothing.
std::string GetTiposHabitacionLibresJSON(db::Transaction& tx, const ServiceSettings& ini,
                                         const std::vector<ValoresTipoHabitacion>& tipos,
                                         TDateTime FEntrada, TDateTime FSalida);

}  // namespace vivi::webres
