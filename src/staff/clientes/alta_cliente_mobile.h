#pragma once

#include <string>

#include "core/http/call_context.h"

namespace vivi::staff {

// Registers a new customer of the chosen hotel database from a DatosCliente record under
// the lowest free customer code, committed before the answer, and answers that code.
// Needs the add right on customers; clears `error`. Answers 0, with the failure logged
// and nothing written, for a record whose date or code field does not convert and on a
// database error.
int AltaClienteMobile(http::CallContext& ctx, const std::string& DatosCliente, std::string& error);

}  // namespace vivi::staff
