#pragma once

#include "core/http/call_context.h"

namespace vivi::staff {

// The first free key of a table: the smallest code from 1 up that no row holds yet
// (zero and negative codes are passed over, so the code never names a stored row). Each
// call opens a module of its own on the database of the session's "id" and reads there,
// so it sees committed rows only, never the caller's pending ones. The code is not
// reserved: a caller that inserts under it holds the booking lock from the draw to its
// commit. Every failure (no "id", a database that does not open) reaches the caller;
// nothing is logged.
int GetPrimerCodigoLibreClienteMobile(http::CallContext& ctx);
int GetPrimerCodigoLibreReservaMobile(http::CallContext& ctx);  // RESERVA_VESTORA
int GetPrimerCodigoLibreProcedenciaMobile(http::CallContext& ctx);

// The same draws from `desde` up, for the service's own inserts (InsertarConCodigoLibre
// draws again above a code that another transaction holds).
int PrimerCodigoLibreReservaMobile(http::CallContext& ctx, int desde);
int PrimerCodigoLibreProcedenciaMobile(http::CallContext& ctx, int desde);

}  // namespace vivi::staff
