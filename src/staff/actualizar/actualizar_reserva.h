#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::staff {

// ActualizarReserva: rewrites the stored firm reservation RESERVA_ of the session's
// database so that it matches the staff app's record (DatosReserva): header, holder,
// deposits, rooms with their prices by day, and the removal of the rooms that the record
// no longer lists. The rooms' nights must be free of other reservations. All of it is
// committed together, or nothing is; on failure `error` gets "Error actualizando la
// reserva en Vestora: " + the reason and the result is false, on success `error` comes
// back as sent. Once committed, a change that removed rooms is pushed to the channel
// manager when the hotel works with one.
bool ActualizarReserva(http::CallContext& ctx, const http::JsonValue& DatosReserva,
                       std::string& error);

}  // namespace vivi::staff
