#include "billing/metodos_clientes.h"

#include "billing/clientes/alta_cliente.h"
#include "billing/clientes/cuenta_web.h"
#include "billing/clientes/datos_cliente_json.h"
#include "billing/estadisticas/facturacion_mensual.h"
#include "billing/estadisticas/ocupacion_mensual.h"

namespace vivi::billing {

void RegistrarMetodosClientes(http::MethodTable& t) {
    t.Add("HacerLogin", &HacerLogin);
    t.Add("AltaCliente", &AltaCliente);
    t.Add("ExisteCliente", &ExisteCliente);
    t.Add("ExisteClienteDNI", &ExisteClienteDNI);
    t.Add("ModificaCliente", &ModificaCliente);
    t.Add("CambioPass", &CambioPass);
    t.Add("GetDatosCliente", &GetDatosCliente);
    t.Add("RecuperarPass", &RecuperarPass);
    t.Add("GetOcupacionMensual", &GetOcupacionMensual);
    t.Add("GetOcupacionMensualJSON", &GetOcupacionMensualJSON);
    t.Add("GetFacturacionMensual", &GetFacturacionMensual);
    t.Add("GetFacturacionMensualJSON", &GetFacturacionMensualJSON);
}

}  // namespace vivi::billing
