#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::staff {

// What the staff app talks to: the service's version, and, before any login, the users
// and the structure version of a hotel database chosen by its description.
http::JsonValue getVersionServicioJSON(http::CallContext& ctx, std::string& error);
http::JsonValue getEmpleados(http::CallContext& ctx, std::string bd_descripcion,
                             std::string& error);
http::JsonValue getVersionBD(http::CallContext& ctx, std::string bd_descripcion,
                             std::string& error);

// Two settings of the database chosen at login: advanced rates (always available) and
// the default board type, when the hotel has one.
http::JsonValue GetConfiguracionVestora(http::CallContext& ctx, std::string& error);

}  // namespace vivi::staff
