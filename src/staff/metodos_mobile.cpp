#include "staff/metodos_mobile.h"

#include "staff/actualizar/metodos_actualizar.h"
#include "staff/codigos/metodos_codigos.h"
#include "staff/reservas/metodos_reservas.h"
#include "staff/sesion/metodos_sesion.h"

namespace vivi::staff {

void RegistrarMetodosMobile(http::MethodTable& t) {
    t.Add("GetListaBD", &GetListaBD);
    t.Add("GetListaBDTest", &GetListaBDTest);
    t.Add("Conectado", &Conectado);
    t.Add("LoginBDString", &LoginBDString);
    RegistrarMetodosCodigos(t);
    RegistrarMetodosReservasMobile(t);
    RegistrarMetodosActualizar(t);
}

}  // namespace vivi::staff
