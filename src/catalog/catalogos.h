#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::catalog {

// The hotel's reference lists read from its database. Each list method gives one text
// record per row; its JSON twin runs the same query and gives one object per row.

http::StringList GetRegimenes(http::CallContext& ctx);
std::string GetRegimenesJSON(http::CallContext& ctx);

// The advanced rates sold on the web.
http::StringList GetTarifasWeb(http::CallContext& ctx);
std::string GetTarifasWebJSON(http::CallContext& ctx);

http::StringList GetPaises(http::CallContext& ctx);
std::string GetPaisesJSON(http::CallContext& ctx);

http::StringList GetProvincias(http::CallContext& ctx);
std::string GetProvinciasJSON(http::CallContext& ctx);

http::StringList GetAutonomias(http::CallContext& ctx);
std::string GetAutonomiasJSON(http::CallContext& ctx);

// The payment methods paid at once (no instalments, amount type 'I').
http::StringList GetFormasPago(http::CallContext& ctx);
std::string GetFormasPagoJSON(http::CallContext& ctx);

// The room codes joined by "," (no record, no trailing comma; "" when there is none).
std::string GetHabitaciones(http::CallContext& ctx);
std::string GetHabitacionesJSON(http::CallContext& ctx);

}  // namespace vivi::catalog
