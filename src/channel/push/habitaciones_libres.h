#pragma once

#include <string_view>

#include "core/db/transaction.h"
#include "core/time/datetime.h"

namespace vivi::channel {

// The push's own count of free rooms of a type for the window [desde, hasta): rooms of
// the type that no live firm booking and no block overlaps, less one for every live
// provisional line of the type without a room. Unlike the web counts it adds no
// overbooking margin, caps nothing and counts past nights too. May be negative.
int HabitacionesLibres(db::Transaction& tx, std::string_view tipo_habitacion, TDateTime desde,
                       TDateTime hasta);

}  // namespace vivi::channel
