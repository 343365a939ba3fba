/*
 * Tests the customer reservations web methods against the sample data plus customer 7's rows
 * seeded below, through both the line and JSON forms. The fixture seeds the database, registers
 * the reservation methods into a table, publishes it and starts the service. Its two helpers call
 * a method for one customer number, check for status 200 and return either the result lines or the
 * parsed JSON. Each test then compares what comes back, field by field, with the seeded rows.
 */
#include "webres/reservas_cliente/reservas_cliente.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/forms/formatos.h"
#include "core/http/method_table.h"
#include "webres/guardar/reservas_web.h"
#include "webres/metodos_reservas_cliente.h"

namespace vivi {
namespace {

// Customer 7's reservations, beside the sample's (customers 1 and 2):
//   provisional 12  live, one detail (the booking engine's example)
//   provisional 13  cancelled, two details with nights of their own
//   provisional 14  turned firm: one of its details carries a firm number and a room
//   firm 20         live, TIPORESERVA NULL, no detail, NULL notice and NULL stay
//   firm 21         cancelled, one detail
//   firm 22         live with kind letter 'C'
constexpr std::string_view kReservasCliente7 = R"SQL(
INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, LOCALIZADOR_, TITULAR, TELEFONO, FECHARESERVA,
  FECHAIN, FECHAOUT, CLIENTE_, DEPOSITO, PLAZO_ANULACION, IMPORTE_ANULACION, ANULADA)
  VALUES (12, 'P201912230000012', 'Ana', NULL, '2019-12-23', '2020-01-10', '2020-01-12', 7,
  0, 7, 25, 'N');
INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, REGIMEN_, FECHAIN,
  FECHAOUT, SUPLETORIO, USOINDIVIDUAL, CUNA, MASCOTA, TERCERHUESPED, CUARTOHUESPED, NINO,
  CANT_SUP_NINO, COMENSALES, NUMNINOS, NUMADULTOS, PRECIO)
  VALUES (12, 1, 'DBL', 'AD', '2020-01-10', '2020-01-12', 'N', 'N', 'N', 'N', 'N', 'N', 'N',
  0, 2, 0, 2, 150);
INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, LOCALIZADOR_, TITULAR, TELEFONO, FECHARESERVA,
  FECHAIN, FECHAOUT, CLIENTE_, DEPOSITO, PLAZO_ANULACION, IMPORTE_ANULACION, ANULADA)
  VALUES (13, 'P202604010000013', 'Luis', '600', '2026-04-01', '2026-06-01', '2026-06-05', 7,
  10.5, 3, 20, 'S');
INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, REGIMEN_, FECHAIN,
  FECHAOUT, SUPLETORIO, USOINDIVIDUAL, CUNA, MASCOTA, TERCERHUESPED, CUARTOHUESPED, NINO,
  CANT_SUP_NINO, COMENSALES, NUMNINOS, NUMADULTOS, PRECIO)
  VALUES (13, 1, 'DOB', 'MP', '2026-06-01', '2026-06-05', 'S', 'N', 'S', 'N', 'N', 'N', 'S',
  1, 3, 1, 2, 99.5);
INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, REGIMEN_, FECHAIN,
  FECHAOUT, CANT_SUP_NINO, COMENSALES, NUMNINOS, NUMADULTOS, PRECIO)
  VALUES (13, 2, 'IND', 'AD', '2026-06-02', '2026-06-03', NULL, NULL, NULL, 1, NULL);
INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, LOCALIZADOR_, TITULAR, FECHARESERVA, CLIENTE_)
  VALUES (14, 'P202604010000014', 'Convertida', '2026-04-01', 7);
INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, FECHAOUT)
  VALUES (14, 1, 'DOB', '2026-06-01', '2026-06-02');
INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, FECHAOUT,
  RESERVA_, HABITACION_) VALUES (14, 2, 'DOB', '2026-06-01', '2026-06-02', 22, '104');
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, NOMBRECLIENTE, TITULAR, TELEFONO,
  FECHARESERVA, CLIENTE_, DEPOSITO, PLAZO_ANULACION, IMPORTE_ANULACION, TIPORESERVA, ANULADA)
  VALUES (20, 'R202604010000020', 'Eva', 'No es el titular', '611', '2026-04-01 17:30:00', 7,
  NULL, NULL, 5, NULL, NULL);
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, NOMBRECLIENTE, FECHARESERVA, FECHAIN,
  FECHAOUT, CLIENTE_, TIPORESERVA, ANULADA)
  VALUES (21, 'R202604010000021', 'Eva', '2026-04-01', '2026-07-01', '2026-07-03', 7, 'C', 'S');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT,
  COMENSALES, NUMNINOS, NUMADULTOS, PRECIO)
  VALUES (21, '301', 'PC', '2026-07-01', '2026-07-03', 2, 0, 2, 210);
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, NOMBRECLIENTE, FECHARESERVA, FECHAIN,
  FECHAOUT, CLIENTE_, TIPORESERVA, ANULADA)
  VALUES (22, 'R202604010000022', 'Eva', '2026-04-01', '2026-06-01', '2026-06-02', 7, 'C', 'N');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT,
  COMENSALES, NUMNINOS, NUMADULTOS, PRECIO)
  VALUES (22, '104', 'AD', '2026-06-01', '2026-06-02', 2, 0, 2, 80);
)SQL";

class ReservasClienteTest : public ::testing::Test {
  protected:
    // The seed script goes to the fixture when it is built, before SetUp starts the service, so
    // every test sees customer 7's rows beside the sample's.
    ReservasClienteTest() : web(kReservasCliente7) {}
    void SetUp() override {
        // The methods are registered into a local table that is then moved into the fixture; the
        // table is not touched after the move.
        http::MethodTable t;
        webres::RegistrarMetodosReservasCliente(t);
        web.Publish(std::move(t));
        web.Start();
    }
    // EXPECT rather than ASSERT keeps going on a bad status, printing the body, and still returns
    // Lines(0) so the caller's comparison also fails.
    std::vector<std::string> Lineas(int cliente) {
        auto r = web.Call("GetReservasCliente", {std::to_string(cliente)});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.Lines(0);
    }
    // The first result is a JSON document sent as a string, so it is parsed a second time here to
    // reach the RESERVAS object.
    http::Json Json(int cliente) {
        auto r = web.Call("GetReservasClienteJSON", {std::to_string(cliente)});
        EXPECT_EQ(r.status, 200) << r.body;
        return http::Json::parse(r.Result(0).get<std::string>());
    }
    test::WebFixture web;
};

// The whole vector is compared, so order counts: provisional 12 and 13 first, then firm 20, 21 and
// 22. Provisional 14 has no line because one of its details carries firm number 22. The last field
// of each detail is R for live provisional 12 and A for anything cancelled, even firm 21 of kind
// 'C'; live firm 22 of kind 'C' gets C. Firm 20's NULL stay prints as 1899-12-30, and its NULL
// notice leaves an empty field. Money takes two decimals with a comma, so 10.5 becomes 10,50.
TEST_F(ReservasClienteTest, LinesCarryProvisionalThenFirmWithStatesAndTheirOwnDetailDates) {
    // The booking engine's example line, with this service's "," separator.
    const std::vector<std::string> esperadas = {
        "SINH--12--P201912230000012--Ana----2019-12-23--2020-01-10--2020-01-12--0,00--7--25,00"
        "[DBL--AD--2020-01-10--2020-01-12--N--N--N--N--N--N--N--0--2--0--2--150,00--R]",
        "SINH--13--P202604010000013--Luis--600--2026-04-01--2026-06-01--2026-06-05--10,50--3--"
        "20,00"
        "[DOB--MP--2026-06-01--2026-06-05--S--N--S--N--N--N--S--1--3--1--2--99,50--A]"
        "[IND--AD--2026-06-02--2026-06-03----------------0--0--0--1--0,00--A]",
        // No detail, NULL notice, NULL stay; the holder is NOMBRECLIENTE, not TITULAR.
        "CONH--20--R202604010000020--Eva--611--2026-04-01--1899-12-30--1899-12-30--0,00----5,00",
        "CONH--21--R202604010000021--Eva----2026-04-01--2026-07-01--2026-07-03--0,00----0,00"
        "[301--PC--2026-07-01--2026-07-03----------------0--2--0--2--210,00--A]",
        "CONH--22--R202604010000022--Eva----2026-04-01--2026-06-01--2026-06-02--0,00----0,00"
        "[104--AD--2026-06-01--2026-06-02----------------0--2--0--2--80,00--C]",
    };
    EXPECT_EQ(Lineas(7), esperadas);
}

TEST_F(ReservasClienteTest, JsonNestsEachHeaderWithItsDetails) {
    const http::Json j = Json(7);
    // The top object holds only RESERVAS, with one entry per reservation, the same five that
    // appear as lines.
    ASSERT_EQ(j.size(), 1u);
    const http::Json& reservas = j.at("RESERVAS");
    ASSERT_EQ(reservas.size(), 5u);

    // Each entry is an array: the header object first, then one object per detail. A missing
    // TELEFONO comes out as "".
    EXPECT_EQ(reservas[0].dump(),
              R"([{"NUM_RESERVA_":"12","TIPO_RESERVA":"SINH","LOCALIZADOR":"P201912230000012",)"
              R"("TITULAR":"Ana","TELEFONO":"","FECHA_RESERVA":"23/12/2019",)"
              R"("FECHA_ENTRADA":"10/01/2020","FECHA_SALIDA":"12/01/2020","DEPOSITO":"0",)"
              R"("IMPORTE_ANULACION":"25","PLAZO_ANULACION":"7"},)"
              R"({"TIPO_HABITACION":"DBL","REGIMEN":"AD","FECHA_ENTRADA":"10/01/2020",)"
              R"("FECHA_SALIDA":"12/01/2020","SUPLETORIO":"N","USO_INDIVIDUAL":"N","CUNA":"N",)"
              R"("MASCOTA":"N","TERCER_HUESPED":"N","CUARTO_HUESPED":"N","SUPLEMENTO_NINO":"N",)"
              R"("CANTIDAD_SUPLEMENTOS_NINO":"0","COMENSALES":"2","NUMERO_NINOS":"0",)"
              R"("NUMERO_ADULTOS":"2","PRECIO_DETALLE":"150","ESTADO":"R"}])");
    // Cancelled: every detail says so; its second detail keeps its own nights.
    ASSERT_EQ(reservas[1].size(), 3u);
    EXPECT_EQ(reservas[1][1]["ESTADO"], "A");
    EXPECT_EQ(reservas[1][2]["ESTADO"], "A");
    EXPECT_EQ(reservas[1][2]["FECHA_ENTRADA"], "02/06/2026");
    // In JSON the amount keeps only the decimals it needs and uses a comma, giving "10,5" where
    // the line shows 10,50.
    EXPECT_EQ(reservas[1][0]["DEPOSITO"], "10,5");
    // A header without details and with no stay yet: NULL dates are day 0, no date.
    ASSERT_EQ(reservas[2].size(), 1u);
    // In JSON a NULL date shows only a zero time. A booking date shows its time only when it has
    // one: 17:30 here, but none for 23/12/2019.
    EXPECT_EQ(reservas[2][0]["FECHA_ENTRADA"], "00:00:00");
    EXPECT_EQ(reservas[2][0]["FECHA_SALIDA"], "00:00:00");
    EXPECT_EQ(reservas[2][0]["FECHA_RESERVA"], "01/04/2026 17:30:00");
    EXPECT_EQ(reservas[2][0]["PLAZO_ANULACION"], "");
    // Firm details give the room under HABITACION, where provisional details use TIPO_HABITACION.
    EXPECT_EQ(reservas[3][1]["HABITACION"], "301");
    EXPECT_EQ(reservas[4][1]["ESTADO"], "C");
}

TEST_F(ReservasClienteTest, UnknownCustomerHasNoReservations) {
    // An unknown customer is not an error: the call gives no lines and a RESERVAS array that is
    // empty.
    EXPECT_TRUE(Lineas(99).empty());
    auto r = web.Call("GetReservasClienteJSON", {"99"});
    EXPECT_EQ(r.Result(0).get<std::string>(), R"({"RESERVAS":[]})");
}

TEST_F(ReservasClienteTest, SampleCustomersSeeOnlyTheirOwn) {
    // Customer 2: provisional 1 (live) and firm 2 (cancelled).
    const auto lineas = Lineas(2);
    ASSERT_EQ(lineas.size(), 2u);
    // rfind(prefix, 0) == 0 checks that the line starts with that kind and number. Customer 7's
    // rows must not show up here.
    EXPECT_EQ(lineas[0].rfind("SINH--1--", 0), 0u);
    EXPECT_EQ(lineas[1].rfind("CONH--2--", 0), 0u);
    // Firm 2 is cancelled, so its last detail ends with status A.
    EXPECT_TRUE(lineas[1].ends_with("--A]")) << lineas[1];
}

}  // namespace
}  // namespace vivi
