#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/tipos_habitacion.h"
#include "core/db/transaction.h"
#include "core/ini/service_settings.h"
#include "core/time/datetime.h"

namespace vivi::webres {

// The eleven values of one room type offered on the web, in its record's order.
using ValoresTipoHabitacion = catalog::TipoHabitacionWeb;

// The JSON keys of those values, in the same order.
inline constexpr std::string_view kClavesTipoHabitacion[] = {
    "TIPOHAB_",          "DESCRIPCION",           "TIPO_CAMA",
    "ADMITE_SUPLETORIO", "ADMITE_USO_INDIVIDUAL", "ADMITE_CUNA",
    "ADMITE_MASCOTA",    "ADMITE_TERCER_HUESPED", "ADMITE_CUARTO_HUESPED",
    "ADMITE_NINO",       "ADMITE_MAXIMO_NINOS",
};
static_assert(std::size(kClavesTipoHabitacion) == std::tuple_size_v<ValoresTipoHabitacion>);

// {"TIPOS_HABITACIONES":[...]}: each room type of `tipos`, in order, with its values and
// "LIBRES", the free rooms of the type for the stay (ContarHabitacionesLibres; may be 0 or
// negative, the reader decides what to offer). Built from the values themselves, so a
// description holding "--" shifts nothing.
std::string GetTiposHabitacionLibresJSON(db::Transaction& tx, const ServiceSettings& ini,
                                         const std::vector<ValoresTipoHabitacion>& tipos,
                                         TDateTime FEntrada, TDateTime FSalida);

}  // namespace vivi::webres
