/*
 * Binds the customer account and monthly statistics methods to their public names in the method
 * table. Each handler is registered through one of three calls: only AltaCliente uses AddLocking,
 * ModificaCliente and CambioPass use plain Add, and every other method uses AddReadOnly.
 */
#include "billing/metodos_clientes.h"

#include "billing/clientes/alta_cliente.h"
#include "billing/clientes/cuenta_web.h"
#include "billing/clientes/datos_cliente_json.h"
#include "billing/estadisticas/facturacion_mensual.h"
#include "billing/estadisticas/ocupacion_mensual.h"

namespace vivi::billing {

void RegistrarMetodosClientes(http::MethodTable& t) {
    t.AddReadOnly("HacerLogin", &HacerLogin);
    t.AddLocking("AltaCliente", &AltaCliente);
    t.AddReadOnly("ExisteCliente", &ExisteCliente);
    t.AddReadOnly("ExisteClienteDNI", &ExisteClienteDNI);
    t.Add("ModificaCliente", &ModificaCliente);
    t.Add("CambioPass", &CambioPass);
    t.AddReadOnly("GetDatosCliente", &GetDatosCliente);
    t.AddReadOnly("RecuperarPass", &RecuperarPass);
    t.AddReadOnly("GetOcupacionMensual", &GetOcupacionMensual);
    t.AddReadOnly("GetOcupacionMensualJSON", &GetOcupacionMensualJSON);
    t.AddReadOnly("GetFacturacionMensual", &GetFacturacionMensual);
    t.AddReadOnly("GetFacturacionMensualJSON", &GetFacturacionMensualJSON);
}

}  // namespace vivi::billing
