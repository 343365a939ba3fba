#include <gtest/gtest.h>

#include "core/time/datetime.h"
#include "webres/reservas_cliente/reservas_listadas.h"

namespace vivi::webres {
namespace {

// The booking engine parses these lines field by field: under a "." separator the
// provisional reservation below must come out exactly so.
TEST(LineaReserva, ProvisionalReservationUnderAPointSeparator) {
    ReservaListada r;
    r.tipo = "SINH";
    r.numero = 12;
    r.localizador = "P201912230000012";
    r.titular = "Ana";
    r.fecha_reserva = EncodeDate(2019, 12, 23);
    r.entrada = EncodeDate(2020, 1, 10);
    r.salida = EncodeDate(2020, 1, 12);
    r.plazo_anulacion = "7";
    r.importe_anulacion = 25;
    r.estado = "R";
    DetalleListado d;
    d.habitacion = "DBL";
    d.regimen = "AD";
    d.entrada = r.entrada;
    d.salida = r.salida;
    d.indicadores.fill("N");
    d.comensales = 2;
    d.num_adultos = 2;
    d.precio = 150;
    r.detalles.push_back(d);

    EXPECT_EQ(LineaReserva(r, {'.'}),
              "SINH--12--P201912230000012--Ana----2019-12-23--2020-01-10--2020-01-12--0.00--7--"
              "25.00[DBL--AD--2020-01-10--2020-01-12--N--N--N--N--N--N--N--0--2--0--2--150.00--R]");
    EXPECT_EQ(LineaReserva(r, {','}).substr(71, 13), "0,00--7--25,0");
}

}  // namespace
}  // namespace vivi::webres
