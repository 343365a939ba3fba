#pragma once

#include "catalog/tarifas/precio_estancia.h"

namespace vivi::catalog {

// One night's room price after the rate's discounts and its seven supplement unit prices,
// each rounded to cents as the stay adds them up. `tarifa` is the rate that prices the
// night (the requested one or its alternative): its prices, periods and discounts count.
PreciosDetalle CalcularPrecioNoche(ConsultasPrecio& consultas, const TarifaActual& tarifa,
                                   TDateTime Noche, const EstanciaTarifa& estancia);

// The room price after the advance-booking discount and then the length-of-stay discount
// of the night's period; the two compound.
double AplicarDescuentosTarifa(ConsultasPrecio& consultas, const TarifaActual& tarifa,
                               double precio, TDateTime Noche, const EstanciaTarifa& estancia);

}  // namespace vivi::catalog
