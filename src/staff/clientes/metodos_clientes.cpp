/*
 * Publishes the customer registration under its function's name through AddLocking rather than the
 * plain Add.
 */
#include "staff/clientes/metodos_clientes.h"

#include "staff/clientes/alta_cliente_mobile.h"

namespace vivi::staff {

void RegistrarMetodosClientesMobile(http::MethodTable& t) {
    t.AddLocking("AltaClienteMobile", &AltaClienteMobile);
}

}  // namespace vivi::staff
