#pragma once

#include <string>

#include "core/http/call_context.h"

namespace vivi::billing {

// {"DATOS DEL CLIENTE":[{...}]}: the customer's personal data, every value a string, or
// an empty array when no customer has that code.
std::string GetDatosCliente(http::CallContext& ctx, int CodCli);

}  // namespace vivi::billing
