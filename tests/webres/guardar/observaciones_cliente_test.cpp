/*
 * Checks how ObservacionesClienteGenerico turns customer data into remark text. Empty data gives
 * an empty string. Only fields that are present become items. Items in one group are joined by "
 * ||  ", groups are separated by "\r\n", and dates are written day/month/year.
 */
#include "webres/guardar/observaciones_cliente.h"

#include <gtest/gtest.h>

#include "core/time/datetime.h"

namespace vivi::webres {
namespace {

TEST(ObservacionesClienteGenerico, OnlyPresentValuesMakeItemsAndLines) {
    DatosCliente vacio;
    // A default DatosCliente has nothing present, so there is neither an item nor a line break.
    EXPECT_EQ(ObservacionesClienteGenerico(vacio), "");

    DatosCliente c;
    c.nombre = "Ana";
    c.dni = "11111111H";
    c.fecha_expedicion = EncodeDate(2020, 1, 2);
    c.pais_nacimiento = 1;
    c.provincia = 0;  // no code: no item
    c.poblacion = "Madrid";
    c.n_tarjeta = "4000";
    c.caducidad_tarjeta = EncodeDate(2029, 12, 31);
    // A province of 0 counts as absent, so no province item appears. The birth-country code comes
    // out under "Nacionalidad", and the card number and expiry share the last line.
    EXPECT_EQ(ObservacionesClienteGenerico(c),
              "Nombre: Ana  ||  Número de Documento: 11111111H  ||  Fecha de Expedición: "
              "02/01/2020\r\n"
              "Nacionalidad: 1\r\n"
              "Población: Madrid\r\n"
              "Número de Tarjeta: 4000  ||  Caducidad de Tarjeta: 31/12/2029");
}

}  // namespace
}  // namespace vivi::webres
