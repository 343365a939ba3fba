#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::staff {

// Housekeeping: every room of the chosen hotel with its floor, type, availability mark
// and equipment, ordered by floor; and the switch of one room's availability mark.
http::JsonValue GetHabitacionesGobernantaJSON(http::CallContext& ctx, std::string& error);
bool CambiarDisponibilidad(http::CallContext& ctx, std::string habitacion_, std::string disponible,
                           std::string& error);

}  // namespace vivi::staff
