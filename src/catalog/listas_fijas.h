#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::catalog {

// Lists that the booking engine offers in its forms and that no table holds.

http::StringList GetTiposDocumentosIdentidad(http::CallContext& ctx);
std::string GetTiposDocumentosIdentidadJSON(http::CallContext& ctx);

http::StringList GetTiposTarjeta(http::CallContext& ctx);
std::string GetTiposTarjetaJSON(http::CallContext& ctx);

}  // namespace vivi::catalog
