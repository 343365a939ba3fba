#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::staff {

// Saves a new firm reservation of the staff app (DatosReserva) in the database of the
// session's "id" (no login needed): checks that its rooms are free, takes the booking
// source "Vestora Mobile" (created when missing), the holder, a new number, and writes
// the header with its locator, the deposits, the rooms and their prices by day, all in
// one transaction. The booking lock is held from the check to the commit, so two saves
// never book one room for one night nor take one number. Once committed, the new nights
// are pushed to the channel manager when the hotel works with one. True when saved; on
// failure nothing remains, `error` gets "Error guardando reserva: " (before the number is
// drawn) or "Error insertando la reserva en Vestora: " (after) with the message, the
// same text is logged, and the result is false. On success `error` is left as sent.
bool GuardarReservaMobile(http::CallContext& ctx, const http::JsonValue& DatosReserva,
                          std::string& error);

}  // namespace vivi::staff
