#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/db/transaction.h"

namespace vivi::webres {

// One of the hotel's rooms, as HABITACION holds it.
struct HabitacionHotel {
    std::string codigo;  // HABITACION_ as the table spells it
    std::string tipo;    // TIPOHAB_
};

// The hotel's room that `habitacion` names, read in `tx` and found as the database compares
// codes (trailing blanks do not count); nullopt when the hotel has no such room. A line
// stored for it carries `codigo`, not the spelling a client sent.
std::optional<HabitacionHotel> HabitacionDelHotel(db::Transaction& tx, std::string_view habitacion);

// The type (TIPOHAB_) of one of the hotel's rooms, read from HABITACION in `tx`; nullopt
// when the hotel has no room of that code.
std::optional<std::string> TipoDeHabitacion(db::Transaction& tx, std::string_view habitacion);

}  // namespace vivi::webres
