#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/db/transaction.h"

namespace vivi::webres {

// The type (TIPOHAB_) of one of the hotel's rooms, read from HABITACION in `tx`; nullopt
// when the hotel has no room of that code.
std::optional<std::string> TipoDeHabitacion(db::Transaction& tx, std::string_view habitacion);

}  // namespace vivi::webres
