#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::webres {

// The offer for a stay: {"PRECIOS_TARIFA_REG_TIPOHAB":[...]}, one group per web rate
// (ascending code), in it one group per board type the rate allows, in it one group per
// room type offered on the web that the rate allows and that has free rooms: the room
// type, its free rooms and the eight prices of the stay under that rate and board type
// (one adult, one child, every supplement). "" when no room is free for the stay or the
// arrival lies before today. Writes nothing.
std::string GetHabsLibresPreciosJSON(http::CallContext& ctx, http::DateTimeArg FEntrada,
                                     http::DateTimeArg FSalida, http::DateTimeArg FechaReserva,
                                     bool ConIVA);

// The same for the one room type `TipoHab` (described from TIPOHAB, whether or not the web
// offers it): "" when no room of it is free; otherwise every allowed board group of every
// web rate, with the type's group only where the rate allows the type.
std::string GetHabsLibresPreciosPorTipoJSON(http::CallContext& ctx, const std::string& TipoHab,
                                            http::DateTimeArg FEntrada, http::DateTimeArg FSalida,
                                            http::DateTimeArg FechaReserva, bool ConIVA);

}  // namespace vivi::webres
