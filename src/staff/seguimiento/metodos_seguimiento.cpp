/*
 * Registers the booking engine's five web-reservation follow-up methods in the method table.
 */
#include "staff/seguimiento/metodos_seguimiento.h"

#include "staff/seguimiento/seguimiento_reservas.h"

namespace vivi::staff {

void RegistrarMetodosSeguimiento(http::MethodTable& t) {
    // The free-code lookup is registered read-only and the deposit as locking; the other three use
    // plain Add.
    t.AddReadOnly("GetPrimerCodigoLibreFormaPago", &GetPrimerCodigoLibreFormaPago);
    t.AddLocking("AnadirDepositoReservaWeb", &AnadirDepositoReservaWeb);
    t.Add("AnadirObservacionesReservaWeb", &AnadirObservacionesReservaWeb);
    t.Add("EliminarReservaWeb", &EliminarReservaWeb);
    t.Add("AnularReservaWeb", &AnularReservaWeb);
}

}  // namespace vivi::staff
