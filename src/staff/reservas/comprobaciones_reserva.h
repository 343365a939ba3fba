#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::staff {

// Which rooms of a stored reservation other reservations hold. For each room object of
// HabitacionesReserva, in order, the rooms stored for its RESERVA_ that a non-cancelled
// other reservation occupies on a night of that object's stay are counted, and listed in
// `error` after "GetHabitacionesNoLibresMobile: ", each followed by ","; a room may count
// once per object. `error` is left as sent when none is found. A failure is logged and the
// count found so far is returned. Needs the session's "id" only.
int GetHabitacionesNoLibresMobile(http::CallContext& ctx,
                                  const http::JsonValue& HabitacionesReserva, std::string& error);

// Whether a room of a reservation is priced by day (has a day price stored). Needs a
// login; a failure is logged and answers false; `error` is only written without a login.
bool TienePreciosPorDia(http::CallContext& ctx, int Reserva, const std::string& Habitacion,
                        std::string& error);

}  // namespace vivi::staff
