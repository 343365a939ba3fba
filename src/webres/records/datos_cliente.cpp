/*
 * Reads the customer record's twenty-one fields in their fixed order, each through the matching
 * CorteCampos reader. Once the separators run out, the remaining fields come out empty, 0 or with
 * no date.
 */
#include "webres/records/datos_cliente.h"

#include "webres/records/corte_campos.h"

namespace vivi::webres {

DatosCliente LeerDatosCliente(std::string_view texto) {
    CorteCampos corte(texto);
    DatosCliente c;
    c.tipo_documento = corte.Texto();
    c.dni = corte.Texto();
    c.fecha_expedicion = corte.Fecha();
    c.nombre = corte.Texto();
    c.apellido1 = corte.Texto();
    c.apellido2 = corte.Texto();
    c.sexo = corte.Texto();
    c.fecha_nacimiento = corte.Fecha();
    c.pais_nacimiento = corte.Entero();
    c.direccion = corte.Texto();
    c.poblacion = corte.Texto();
    c.provincia = corte.Entero();
    c.autonomia = corte.Entero();
    c.pais = corte.Entero();
    c.tlf_fijo = corte.Texto();
    c.tlf_movil = corte.Texto();
    c.cod_postal = corte.Texto();
    c.email = corte.Texto();
    c.t_tarjeta = corte.Texto();
    c.n_tarjeta = corte.Texto();
    // The last field also needs its trailing "--". Without it, Fecha sees an empty field and the
    // card expiry is 0.
    c.caducidad_tarjeta = corte.Fecha();
    return c;
}

}  // namespace vivi::webres
