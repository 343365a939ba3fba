#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::staff {

// Customers whose full name ("NOMBRE APELLIDO1 APELLIDO2", upper-cased by the database)
// contains the pattern, upper-cased in a-z only; "%" and "_" in it act as LIKE wildcards.
// Each with its code, contact data, rate and discounts. Needs the consult right on
// customers; clears `error`.
http::JsonValue getClientesJSON(http::CallContext& ctx, const std::string& patron,
                                std::string& error);
// Agencies whose "code name" text contains the pattern, in the same way. Needs the
// consult right on agencies; clears `error`.
http::JsonValue getAgenciasJSON(http::CallContext& ctx, const std::string& patron,
                                std::string& error);

}  // namespace vivi::staff
