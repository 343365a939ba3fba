/*
 * Builds the staff app's whole method table: four session-level methods are added here directly,
 * then each area of the app adds its own methods through its registration function, in a fixed
 * order.
 */
#include "staff/metodos_mobile.h"

#include "staff/actualizar/metodos_actualizar.h"
#include "staff/busquedas/metodos_busquedas.h"
#include "staff/catalogos/metodos_catalogos.h"
#include "staff/clientes/metodos_clientes.h"
#include "staff/codigos/metodos_codigos.h"
#include "staff/detalles/metodos_detalles.h"
#include "staff/gobernanta/metodos_gobernanta.h"
#include "staff/informacion/metodos_informacion.h"
#include "staff/libres/metodos_libres.h"
#include "staff/ocupacion/metodos_ocupacion.h"
#include "staff/reservas/metodos_reservas.h"
#include "staff/sesion/metodos_sesion.h"
#include "staff/tarifas/metodos_tarifas.h"

namespace vivi::staff {

// Every staff-app method reaches the service through this one function.
void RegistrarMetodosMobile(http::MethodTable& t) {
    // Reachable without a login (and, with the client password set, without it): their
    // lines count against the caller's address in the log (see Llamada::Log).
    t.AddReadOnly("GetListaBD", &GetListaBD);
    t.AddReadOnly("GetListaBDTest", &GetListaBDTest);
    t.AddReadOnly("Conectado", &Conectado);
    // LoginBDString is added with Add rather than AddReadOnly, unlike the three session methods
    // before it.
    t.Add("LoginBDString", &LoginBDString);
    // Each area registers its methods by name in the same table, from information through to
    // updates.
    RegistrarMetodosInformacion(t);
    RegistrarMetodosGobernanta(t);
    RegistrarMetodosOcupacion(t);
    RegistrarMetodosCatalogos(t);
    RegistrarMetodosBusquedas(t);
    RegistrarMetodosTarifasMobile(t);
    RegistrarMetodosClientesMobile(t);
    RegistrarMetodosCodigos(t);
    RegistrarMetodosReservasMobile(t);
    RegistrarMetodosDetalles(t);
    RegistrarMetodosLibres(t);
    RegistrarMetodosActualizar(t);
}

}  // namespace vivi::staff
