#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::webres {

// {"HABITACIONES_NO_LIBRES":[...]}: the lines of live firm reservations that touch the
// days f1 to f2, both included (unlike the half-open counts), by room and reservation
// type, with their reservation, customer and agency data.
std::string GetHabitacionesNoLibres(http::CallContext& ctx, http::DateTimeArg f1,
                                    http::DateTimeArg f2);

}  // namespace vivi::webres
