/*
 * Publishes the customer-reservation methods under their own names: the listings and priced offers
 * through AddReadOnly, ModificarReserva through AddLocking and AnularReserva through plain Add.
 */
#include "webres/metodos_reservas_cliente.h"

#include "webres/modificar/modificar_reserva.h"
#include "webres/ofertas/ofertas_precios.h"
#include "webres/reservas_cliente/reservas_cliente.h"

namespace vivi::webres {

void RegistrarMetodosReservasCliente(http::MethodTable& t) {
    t.AddReadOnly("GetReservasCliente", &GetReservasCliente);
    t.AddReadOnly("GetReservasClienteJSON", &GetReservasClienteJSON);
    t.AddLocking("ModificarReserva", &ModificarReserva);
    t.Add("AnularReserva", &AnularReserva);
    t.AddReadOnly("GetHabsLibresPreciosJSON", &GetHabsLibresPreciosJSON);
    t.AddReadOnly("GetHabsLibresPreciosPorTipoJSON", &GetHabsLibresPreciosPorTipoJSON);
}

}  // namespace vivi::webres
