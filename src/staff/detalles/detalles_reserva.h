#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::staff {

// The firm reservation `reserva_` as the app's reservation editor loads it: header keys,
// DEPOSITOS, CLIENTE, AGENCIA and HABITACIONES (each room with what its type admits and
// its PRECIOS_DIA). Every number is written with ".". Needs the right to modify
// reservations. On failure `error` tells why and the object holds what was built by then.
http::JsonValue GetDetallesReservaMobile(http::CallContext& ctx, int reserva_, std::string& error);

}  // namespace vivi::staff
