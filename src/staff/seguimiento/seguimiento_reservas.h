#pragma once

#include <string>

#include "core/http/call_context.h"

namespace vivi::staff {

// The booking engine's follow-ups of a firm web reservation, named by its short locator
// ("R0000042"). Each runs whole in the call's own transaction and answers the
// reservation number, or 0 when it failed (logged; nothing of it stays written).
int AnadirDepositoReservaWeb(http::CallContext& ctx, const std::string& Localizador, double Importe,
                             const std::string& Observaciones, bool AnadirObs);
int AnadirObservacionesReservaWeb(http::CallContext& ctx, const std::string& Localizador,
                                  const std::string& Observaciones);
int EliminarReservaWeb(http::CallContext& ctx, const std::string& Localizador);
int AnularReservaWeb(http::CallContext& ctx, const std::string& Localizador,
                     const std::string& motivo);

// The first free payment-method code; a failure is the call's error reply.
int GetPrimerCodigoLibreFormaPago(http::CallContext& ctx);

}  // namespace vivi::staff
