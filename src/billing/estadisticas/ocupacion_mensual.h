#pragma once

#include <string>

#include "core/http/call_context.h"

namespace vivi::billing {

// Room-nights occupied per month for each year of Anios ("2025--2026"): each day of the
// month adds the number of different rooms that a firm reservation detail holds that
// night (arrival day counted, departure day not). Details of cancelled reservations and
// details without a room do not count. A piece that is no year 1..9999 fails the call.

// "[2026--0,0,31,...]" per year, back to back.
std::string GetOcupacionMensual(http::CallContext& ctx, const std::string& Anios);
// {"OCUPACION_MENSUAL":[{"ENERO":"0",...},...]}.
std::string GetOcupacionMensualJSON(http::CallContext& ctx, const std::string& Anios);

}  // namespace vivi::billing
