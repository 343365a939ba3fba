#pragma once

#include "catalog/tarifas/tarifa_actual.h"
#include "core/http/call_context.h"
#include "core/http/method_table.h"

namespace vivi::catalog {

// The stay prices and the rate conditions of the booking engine.
void RegistrarMetodosTarifas(http::MethodTable& t);

// The rate this session loaded last; each session has its own.
TarifaActual& TarifaDeSesion(http::CallContext& ctx);

}  // namespace vivi::catalog
