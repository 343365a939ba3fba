/*
 * Registers the rate lookup in the staff method table under its function's name.
 */
#include "staff/tarifas/metodos_tarifas.h"

#include "staff/tarifas/datos_tarifa_mobile.h"

namespace vivi::staff {

void RegistrarMetodosTarifasMobile(http::MethodTable& t) {
    t.Add("GetDatosTarifaJSONMobile", &GetDatosTarifaJSONMobile);
}

}  // namespace vivi::staff
