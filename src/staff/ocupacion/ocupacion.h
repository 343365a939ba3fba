#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::staff {

// The occupancy board of the days from f1 up to (not including) f2: each day with its
// season's colour, and every room block and room of a live reservation that touches the
// span, with its state and the hotel's colours of that state.
http::JsonValue GetHabitacionesOcupadasJSON(http::CallContext& ctx, http::DateTimeArg f1,
                                            http::DateTimeArg f2, std::string& error);

}  // namespace vivi::staff
