/*
 * Binds the two invoicing calls through AddLocking and the two invoice list calls through
 * AddReadOnly.
 */
#include "billing/metodos_facturas.h"

#include "billing/facturas/facturar_anulacion.h"
#include "billing/facturas/facturar_estancia.h"
#include "billing/facturas/facturas_cliente.h"

namespace vivi::billing {

void RegistrarMetodosFacturas(http::MethodTable& t) {
    t.AddLocking("FacturarAnulacion", &FacturarAnulacion);
    t.AddLocking("Facturar", &Facturar);
    t.AddReadOnly("GetFacturasCliente", &GetFacturasCliente);
    t.AddReadOnly("GetFacturasClienteJSON", &GetFacturasClienteJSON);
}

}  // namespace vivi::billing
