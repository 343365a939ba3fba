#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::staff {

// The rooms that no live firm reservation and no block hold during the stay
// [FEntrada, FSalida), of type `tipoHab` or of every type for "Todos", ordered by type and
// room, each with its features and what its type admits: those of a type that, once the
// booking engine's provisional lines (which take rooms of their type without naming one)
// have theirs, keeps a room on every night of the stay, so that each room listed is one a
// save of it alone would take. Needs the right to consult rooms.
http::JsonValue GetHabitacionesDetalleLibres(http::CallContext& ctx, http::DateTimeArg FEntrada,
                                             http::DateTimeArg FSalida, std::string tipoHab,
                                             std::string& error);

}  // namespace vivi::staff
