#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::billing {

// Invoices the cancellation fee `Importe` (VAT included) of reservation `CodReserva`
// ("SINH": provisional, any other kind: firm) with one line under the next number of
// series 1, and marks the reservation with that invoice. Returns "1/0000042", or
// "ERROR. NO SE PUDO FACTURAR LA ANULACIÓN DE LA RESERVA" (nothing written) when the
// reservation or its customer does not exist or the database refuses a write.
std::string FacturarAnulacion(http::CallContext& ctx, int CodReserva, const std::string& TipoRes,
                              double Importe, http::DateTimeArg FechaFactura, int CodTarifa,
                              int FormaPago);

}  // namespace vivi::billing
