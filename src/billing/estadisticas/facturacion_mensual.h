#pragma once

#include <string>

#include "core/http/call_context.h"

namespace vivi::billing {

// The invoiced total per month of the series Serie, for each year of Anios ("2025--2026"):
// the sum of IMPORTETOTAL of every invoice of the series dated in the month, whatever its
// kind; 0 for a month without invoices. The year goes to the database as written, so a
// piece that is no number fails the call there.

// "[2026--0,00,1250,50,...]" per year, back to back: "#0.00" with the call's separator.
std::string GetFacturacionMensual(http::CallContext& ctx, const std::string& Serie,
                                  const std::string& Anios);
// {"FACTURACION_MENSUAL":[{"ENERO":"0","FEBRERO":"1250,5",...},...]}.
std::string GetFacturacionMensualJSON(http::CallContext& ctx, const std::string& Serie,
                                      const std::string& Anios);

}  // namespace vivi::billing
