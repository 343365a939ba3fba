#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::webres {

// Free rooms of one room type, and of the whole hotel, for a stay (see
// ContarHabitacionesLibres). Read-only: nothing is booked on their strength, so they take
// no lock.
int GetHabitacionesLibresTipo(http::CallContext& ctx, const std::string& TipoHabitacion,
                              http::DateTimeArg FEntrada, http::DateTimeArg FSalida);
int GetHabitacionesLibres(http::CallContext& ctx, http::DateTimeArg FEntrada,
                          http::DateTimeArg FSalida);

}  // namespace vivi::webres
