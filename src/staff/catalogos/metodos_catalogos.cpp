/*
 * Registers the five pick lists in the method table, each under its own function's name, all with
 * Add rather than the locking registration used for the reservation update.
 */
#include "staff/catalogos/metodos_catalogos.h"

#include "staff/catalogos/catalogos_mobile.h"

namespace vivi::staff {

void RegistrarMetodosCatalogos(http::MethodTable& t) {
    t.Add("GetRegimenesJSONMobile", &GetRegimenesJSONMobile);
    t.Add("GetPaisesJSONMobile", &GetPaisesJSONMobile);
    t.Add("GetAutonomiasJSONMobile", &GetAutonomiasJSONMobile);
    t.Add("GetProvinciasJSONMobile", &GetProvinciasJSONMobile);
    t.Add("GetFormasPagoMobile", &GetFormasPagoMobile);
}

}  // namespace vivi::staff
