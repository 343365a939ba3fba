#pragma once

#include <string_view>

#include "core/db/transaction.h"
#include "core/time/datetime.h"

namespace vivi::channel {

// The push's count of free rooms of a type for the window [desde, hasta), asked with the
// booking engine's own statement: rooms of the type that no live firm line and no block
// holds (one without a room holds none), less one for every live provisional line of the
// type without a room. Unlike the web counts it adds no overbooking margin, caps nothing
// and counts past nights too. May be negative: the push sends such a night as 0.
int HabitacionesLibres(db::Transaction& tx, std::string_view tipo_habitacion, TDateTime desde,
                       TDateTime hasta);

}  // namespace vivi::channel
