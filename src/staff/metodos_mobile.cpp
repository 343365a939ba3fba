#include "staff/metodos_mobile.h"

#include "staff/gobernanta/metodos_gobernanta.h"
#include "staff/informacion/metodos_informacion.h"
#include "staff/ocupacion/metodos_ocupacion.h"
#include "staff/sesion/metodos_sesion.h"

namespace vivi::staff {

void RegistrarMetodosMobile(http::MethodTable& t) {
    t.Add("GetListaBD", &GetListaBD);
    t.Add("GetListaBDTest", &GetListaBDTest);
    t.Add("Conectado", &Conectado);
    t.Add("LoginBDString", &LoginBDString);
    RegistrarMetodosInformacion(t);
    RegistrarMetodosGobernanta(t);
    RegistrarMetodosOcupacion(t);
}

}  // namespace vivi::staff
