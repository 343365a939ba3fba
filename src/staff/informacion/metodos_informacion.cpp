/*
 * Registers the staff app's four information methods in the call's method table, each under the
 * name the app calls it by.
 */
#include "staff/informacion/metodos_informacion.h"

#include "staff/informacion/informacion.h"

namespace vivi::staff {

void RegistrarMetodosInformacion(http::MethodTable& t) {
    t.Add("getVersionServicioJSON", &getVersionServicioJSON);
    t.Add("getEmpleados", &getEmpleados);
    t.Add("getVersionBD", &getVersionBD);
    t.Add("GetConfiguracionVestora", &GetConfiguracionVestora);
}

}  // namespace vivi::staff
