/*
 * Registers the customer and agency searches in the method table, each under its function's name.
 */
#include "staff/busquedas/metodos_busquedas.h"

#include "staff/busquedas/busquedas_mobile.h"

namespace vivi::staff {

void RegistrarMetodosBusquedas(http::MethodTable& t) {
    t.Add("getClientesJSON", &getClientesJSON);
    t.Add("getAgenciasJSON", &getAgenciasJSON);
}

}  // namespace vivi::staff
