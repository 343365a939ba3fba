#include "staff/metodos_mobile.h"

#include "staff/detalles/metodos_detalles.h"
#include "staff/libres/metodos_libres.h"
#include "staff/sesion/metodos_sesion.h"

namespace vivi::staff {

void RegistrarMetodosMobile(http::MethodTable& t) {
    t.Add("GetListaBD", &GetListaBD);
    t.Add("GetListaBDTest", &GetListaBDTest);
    t.Add("Conectado", &Conectado);
    t.Add("LoginBDString", &LoginBDString);
    RegistrarMetodosDetalles(t);
    RegistrarMetodosLibres(t);
}

}  // namespace vivi::staff
