#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::webres {

// The reservations held under a customer's code, provisional ones first (except those
// already turned into a firm reservation), then firm ones, each by ascending number and
// with all its details; cancelled ones are listed too, with the state "A".
//
// One line per reservation: the header record, then one "[...]" group per detail.
http::StringList GetReservasCliente(http::CallContext& ctx, int CodCli);
// {"RESERVAS":[[header,detail,...],...]}.
std::string GetReservasClienteJSON(http::CallContext& ctx, int CodCli);

}  // namespace vivi::webres
