/*
 * Publishes the three first-free-code draws, each under its own function's name; all of them start
 * from 1, and the variants taking desde are not registered here.
 */
#include "staff/codigos/metodos_codigos.h"

#include "staff/codigos/primer_codigo_libre_mobile.h"

namespace vivi::staff {

void RegistrarMetodosCodigos(http::MethodTable& t) {
    t.Add("GetPrimerCodigoLibreClienteMobile", &GetPrimerCodigoLibreClienteMobile);
    t.Add("GetPrimerCodigoLibreReservaMobile", &GetPrimerCodigoLibreReservaMobile);
    t.Add("GetPrimerCodigoLibreProcedenciaMobile", &GetPrimerCodigoLibreProcedenciaMobile);
}

}  // namespace vivi::staff
