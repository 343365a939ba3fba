#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::staff {

// The staff app's pick lists: each gives every row of one table of the chosen hotel
// database as a JSON array of objects whose values are all strings, or the rows read
// before a failure, which is logged.

// Board types by code. Needs the consult right on board types; clears `error`.
http::JsonValue GetRegimenesJSONMobile(http::CallContext& ctx, std::string& error);
// Countries, regions and provinces by name, payment methods by code. These need only a
// login (provinces not even that) and leave `error` as the client sent it.
http::JsonValue GetPaisesJSONMobile(http::CallContext& ctx, std::string& error);
http::JsonValue GetAutonomiasJSONMobile(http::CallContext& ctx, std::string& error);
http::JsonValue GetProvinciasJSONMobile(http::CallContext& ctx, std::string& error);
http::JsonValue GetFormasPagoMobile(http::CallContext& ctx, std::string& error);

}  // namespace vivi::staff
