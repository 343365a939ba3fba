#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::billing {

// Invoices the stay of provisional reservation `CodReserva` under the next number of
// series 1: a header with the caller's totals (`ImporteTotal` VAT included, `deposito`
// as advance), and per detail one room line followed by a line per charged supplement;
// each detail is marked with the invoice and its room line. Returns "1/0000042";
// "ERROR. ESTA RESERVA NO SE PUEDE FACTURAR POR ESTE MEDIO" for a kind other than "SINH";
// "ERROR. NO SE PUDO FACTURAR LA RESERVA" (nothing written) when the reservation or its
// customer does not exist or the database refuses a write.
std::string Facturar(http::CallContext& ctx, int CodReserva, const std::string& TipoRes,
                     http::DateTimeArg FechaFactura, int CodTarifa, int FormaPago,
                     double ImporteTotal, double deposito);

}  // namespace vivi::billing
