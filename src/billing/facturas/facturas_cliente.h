#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::billing {

// Every invoice of customer `CodCli`, of any series, by series and number, each with the
// customer's data and its lines.
//
// One line per invoice: the invoice record (29 fields joined by "--"), then one "[...]"
// group per invoice line.
http::StringList GetFacturasCliente(http::CallContext& ctx, int CodCli);
// {"FACTURAS":[[invoice,line,...],...]}.
std::string GetFacturasClienteJSON(http::CallContext& ctx, int CodCli);

}  // namespace vivi::billing
