#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/http/call_context.h"
#include "core/http/values.h"
#include "core/service/llamada.h"

namespace vivi::catalog {

// The values of one room type's record as the web offers it, in the record's order:
// code, description, bed type, the seven ADMITE_ flags and the maximum of children.
using TipoHabitacionWeb = std::array<std::string, 11>;

// The room types chosen in VivizodOvo.ini: the types listed under [TiposHabitaciones],
// or, with [Reservas] AsignarHabitacion, the types of the rooms listed under
// [NumerosHabitaciones] (one per type, where its first room stands).
std::vector<TipoHabitacionWeb> TiposHabitacionWeb(Llamada& llamada);

// The text record of one room type: its values joined by "--".
std::string RegistroTipoHabitacion(const TipoHabitacionWeb& tipo);

http::StringList GetTiposHabitacion(http::CallContext& ctx);
std::string GetTiposHabitacionJSON(http::CallContext& ctx);

}  // namespace vivi::catalog
