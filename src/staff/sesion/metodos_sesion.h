#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::staff {

// The staff app's entry: the database list, the login that fills the session values
// "descripcion", "login", "pass" and "id", and the liveness probe.
http::JsonValue GetListaBD(http::CallContext& ctx);
http::JsonValue GetListaBDTest(http::CallContext& ctx);
bool Conectado(http::CallContext& ctx);
int LoginBDString(http::CallContext& ctx, std::string descripcion, std::string codCliente,
                  std::string login, std::string password, std::string& error);

}  // namespace vivi::staff
