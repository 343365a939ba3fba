/*
 * Tests GetDetallesReservaMobile, which answers an error text in result 0 and a reservation object
 * in result 1. DetallesTest builds the fixture with the kExtra rows added to the sample data and
 * starts the server. Detalles sends the reservation number as text. One test compares the whole
 * object for reservation 1. The parameterized cases check key order and chosen values for
 * reservations 30 to 33. The rest cover the reservation rights, a missing session, a changed
 * password and a database failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/http/values.h"
#include "staff/marco/marco_mobile.h"
#include "staff/staff_test_util.h"
#include "support/staff_fixture.h"

namespace vivi::test {
namespace {

// Besides sample reservation 1 (customer 1, no agency, DEPOSITO 50 with one deposit, room
// 101), which gets two day prices:
//   30: agency 1, customer code 0 (no such customer), DEPOSITO 120.5 without deposit rows,
//       lines on 201 (kept), on a room that does not exist and on a room whose type
//       does not exist;
//   31: DEPOSITO 0 with a deposit row, no customer, no agency, no rooms;
//   32: DEPOSITO NULL with a deposit row;
//   33: a deposit under a payment method that does not exist.
constexpr std::string_view kExtra = R"SQL(
INSERT INTO PD_DETALLE_RES (RESERVA_, HABITACION_, DIA, PRECIO) VALUES (1, '101', DATE '2026-05-10', 80.5);
INSERT INTO PD_DETALLE_RES (RESERVA_, HABITACION_, DIA, PRECIO) VALUES (1, '101', DATE '2026-05-11', 79.5);
INSERT INTO HABITACION (HABITACION_, TIPOHAB_) VALUES ('401', 'ZZZ');
INSERT INTO RESERVA_VESTORA (RESERVA_, FECHAIN, FECHAOUT, CLIENTE_, AGENCIA_, DEPOSITO, DTO_ESTANCIA, NOMBRECLIENTE, ANULADA)
  VALUES (30, DATE '2026-07-01', DATE '2026-07-04', 0, 1, 120.5, 7.25, 'Grupo Álamo', 'N');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, NDIAS, PRECIO)
  VALUES (30, '999', 'AD', DATE '2026-07-01', DATE '2026-07-04', 3, 300);
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, NDIAS, PRECIO, PR_CUNA)
  VALUES (30, '201', 'MP', DATE '2026-07-01', DATE '2026-07-04', 3, 150.50, 12.25);
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, NDIAS, PRECIO)
  VALUES (30, '401', 'AD', DATE '2026-07-01', DATE '2026-07-04', 3, 100);
INSERT INTO RESERVA_VESTORA (RESERVA_, DEPOSITO, ANULADA) VALUES (31, 0, 'N');
INSERT INTO DEPOSITO (RESERVA_, FECHA, FORMAPAGO_, IMPORTE) VALUES (31, DATE '2026-04-01', 1, 10);
INSERT INTO RESERVA_VESTORA (RESERVA_, DEPOSITO, ANULADA) VALUES (32, NULL, 'N');
INSERT INTO DEPOSITO (RESERVA_, FECHA, FORMAPAGO_, IMPORTE) VALUES (32, DATE '2026-04-01', 1, 10);
INSERT INTO RESERVA_VESTORA (RESERVA_, DEPOSITO, ANULADA) VALUES (33, 30, 'N');
INSERT INTO DEPOSITO (RESERVA_, FECHA, FORMAPAGO_, IMPORTE) VALUES (33, DATE '2026-04-02', 9, 30);
)SQL";

// Start of every failure line this method logs; the failure text follows after the newline.
const std::string kInterno = "Vestora Mobile. Error obteniendo detalle reserva:\n";

class DetallesTest : public testing::Test {
  protected:
    DetallesTest() : web_(kExtra) { web_.Start(); }

    WebReply Detalles(int reserva) {
        return web_.MobileConError("GetDetallesReservaMobile", {std::to_string(reserva)},
                                   "del cliente");
    }
    // Keys in the order the object yields them; the tests compare them to an expected order, so
    // key order matters.
    static std::vector<std::string> Claves(const http::Json& objeto) {
        std::vector<std::string> claves;
        for (const auto& [clave, valor] : objeto.items()) claves.push_back(clave);
        return claves;
    }

    StaffFixture web_;
};

TEST_F(DetallesTest, ReservationWithCustomerDepositAndDayPrices) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    auto r = Detalles(1);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "");
    // Compared as text, so key order and formatting count: numbers come as strings ("50", "80.5")
    // and dates as dd/mm/yyyy. The room's PRECIO 160 is 80.5 + 79.5 from its two day prices, and
    // NUMDIAS 2 spans 10 to 12 May.
    EXPECT_EQ(r.Result(1).dump(),
              R"({"RESERVA_":"1","FECHAIN":"10/05/2026","FECHAOUT":"12/05/2026","CLIENTE_":"1",)"
              R"("DEPOSITO":"50","AGENCIA_":"","DTO_ESTANCIA":"0","DTO_SUPLEMENTOS":"0",)"
              R"("OBSERVACIONES":"Llegada tarde, sobre las 23:00",)"
              R"("NOMBRECLIENTE":"José Ángel Núñez Ibáñez","TELEFONO":"600000001",)"
              R"("EMAIL":"jose.nunez@example.com",)"
              R"("DEPOSITOS":[{"IMPORTE":"50","FORMAPAGO":"Tarjeta de crédito",)"
              R"("FECHADEPOSITO":"01/04/2026"}],)"
              R"("CLIENTE":{"CLIENTE_":"1","NOMBRE":"José Ángel","APELLIDO1":"Núñez",)"
              R"("APELLIDO2":"Ibáñez","TLFFIJO":"952000001","TLFMOVIL":"600000001",)"
              R"("EMAILCLIENTE":"jose.nunez@example.com","TARIFA_":"","DTO_SUPLEMENTOS":"0",)"
              R"("DTO_ESTANCIA":"0"},)"
              R"("HABITACIONES":[{"HABITACION_":"101","TIPO":"DOB","TV":"S","MINUSVALIDOS":"N",)"
              R"("INTERNET":"S","BATH":"S","AA":"S","MINIBAR":"N","FUMADORES":"N","CAMAEXTRA":"S",)"
              R"("REGIMEN_":"AD","FECHAIN":"10/05/2026","FECHAOUT":"12/05/2026","NUMDIAS":"2",)"
              R"("PRECIO":"160","SUPLETORIO":"N","USOINDIVIDUAL":"N","CUNA":"N","MASCOTA":"N",)"
              R"("TERCERHUESPED":"N","CUARTOHUESPED":"N","NINO":"N","CANT_SUP_NINO":"0",)"
              R"("NUMNINOS":"0","NUMADULTOS":"2","COMENSALES":"2","PR_SUPLETORIO":"0",)"
              R"("PR_USOIND":"0","PR_CUNA":"0","PR_MASCOTA":"0","PR_3H":"0","PR_4H":"0",)"
              R"("PR_NINO":"0","ADMITE_SUPLETORIO":"S","ADMITE_USOIND":"S","ADMITE_CUNA":"S",)"
              R"("ADMITE_MASCOTA":"N","ADMITE_TERCERH":"S","ADMITE_CUARTOH":"N","ADMITE_NINO":"S",)"
              R"("PRECIOS_DIA":[{"DIA":"10/05/2026","PRECIO":"80.5"},)"
              R"({"DIA":"11/05/2026","PRECIO":"79.5"}]}]})");
    EXPECT_EQ(web_.LogMessages().back(),
              "Vestora Mobile. Información de la reserva 1 devuelta correctamente.");
}

// One reservation's expected shape: nombre names the instance, claves is the exact key sequence,
// and valores are JSON pointers with their values.
struct CasoDetalles {
    const char* nombre;
    int reserva;
    std::vector<std::string> claves;                           // the object's keys, in order
    std::vector<std::pair<std::string, std::string>> valores;  // JSON pointer, value
};

// The twelve keys every object starts with, before any optional ones.
const std::vector<std::string> kCabecera = {
    "RESERVA_",     "FECHAIN",         "FECHAOUT",      "CLIENTE_",      "DEPOSITO", "AGENCIA_",
    "DTO_ESTANCIA", "DTO_SUPLEMENTOS", "OBSERVACIONES", "NOMBRECLIENTE", "TELEFONO", "EMAIL"};

// The header keys followed by the given optional keys, in that order.
std::vector<std::string> ConCabecera(std::vector<std::string> resto) {
    std::vector<std::string> claves = kCabecera;
    claves.insert(claves.end(), resto.begin(), resto.end());
    return claves;
}

class DetallesCasoTest : public DetallesTest, public testing::WithParamInterface<CasoDetalles> {};

TEST_P(DetallesCasoTest, BuildsTheObjectFromWhatTheReservationHolds) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    const CasoDetalles& c = GetParam();
    auto r = Detalles(c.reserva);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "");
    const http::Json& objeto = r.Result(1);
    EXPECT_EQ(Claves(objeto), c.claves) << objeto.dump();
    // A key that is absent reads as "<falta>", so a case can assert that a key is missing.
    for (const auto& [puntero, valor] : c.valores) {
        EXPECT_EQ(objeto.value(http::Json::json_pointer(puntero), std::string("<falta>")), valor)
            << puntero;
    }
}

// Reservation 30: customer code 0 still yields a CLIENTE object with code "0" and empty fields,
// and AGENCIA appears. Only the line on 201 is kept, and it has no PRECIOS_DIA. Reservation 31:
// DEPOSITO 0 leaves out DEPOSITOS despite its deposit row, and missing header values read "".
// Reservation 32: a NULL DEPOSITO reads "0". Reservation 33: payment method 9 has no name, so
// FORMAPAGO is "".
INSTANTIATE_TEST_SUITE_P(
    Reservas, DetallesCasoTest,
    testing::Values(
        // Lines whose room or room type is gone are left out; decimals with ".".
        CasoDetalles{"AgencyAndUnknownCustomerCode",
                     30,
                     ConCabecera({"CLIENTE", "AGENCIA", "HABITACIONES"}),
                     {{"/DEPOSITO", "120.5"},
                      {"/DTO_ESTANCIA", "7.25"},
                      {"/DTO_SUPLEMENTOS", ""},
                      {"/CLIENTE_", "0"},
                      {"/CLIENTE/CLIENTE_", "0"},
                      {"/CLIENTE/NOMBRE", ""},
                      {"/CLIENTE/DTO_ESTANCIA", ""},
                      {"/AGENCIA/AGENCIA_", "1"},
                      {"/AGENCIA/NOMBRE", "Viajes Álamo"},
                      {"/AGENCIA/TARIFA_", "1"},
                      {"/HABITACIONES/0/HABITACION_", "201"},
                      {"/HABITACIONES/0/PRECIO", "150.5"},
                      {"/HABITACIONES/0/PR_CUNA", "12.25"},
                      {"/HABITACIONES/0/PR_NINO", ""},
                      {"/HABITACIONES/0/NUMDIAS", "3"},
                      {"/HABITACIONES/0/ADMITE_USOIND", "N"},
                      {"/HABITACIONES/1/HABITACION_", "<falta>"},
                      {"/HABITACIONES/0/PRECIOS_DIA", "<falta>"}}},
        CasoDetalles{"ZeroDepositHidesDepositRows",
                     31,
                     ConCabecera({"HABITACIONES"}),
                     {{"/DEPOSITO", "0"}, {"/CLIENTE_", ""}, {"/AGENCIA_", ""}, {"/FECHAIN", ""}}},
        CasoDetalles{
            "NullDepositReadsAsZero", 32, ConCabecera({"HABITACIONES"}), {{"/DEPOSITO", "0"}}},
        CasoDetalles{"DepositUnderUnknownPaymentMethod",
                     33,
                     ConCabecera({"DEPOSITOS", "HABITACIONES"}),
                     {{"/DEPOSITOS/0/IMPORTE", "30"},
                      {"/DEPOSITOS/0/FORMAPAGO", ""},
                      {"/DEPOSITOS/0/FECHADEPOSITO", "02/04/2026"}}}),
    [](const testing::TestParamInfo<CasoDetalles>& i) { return std::string(i.param.nombre); });

TEST_F(DetallesTest, ReservationWithoutRoomsHasAnEmptyRoomArray) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    auto r = Detalles(31);
    // Reservation 31 has no room lines, yet HABITACIONES is still present as an empty array.
    EXPECT_EQ(r.Result(1).at("HABITACIONES"), http::Json::array());
}

// A reservation deleted since the app listed it is a failure, not an empty reservation.
TEST_F(DetallesTest, MissingReservationIsReportedNotReturnedEmpty) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    // 99 is not in the sample data or in kExtra.
    auto r = Detalles(99);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "Reserva 99 no encontrada");
    // On this failure result 1 is an empty object, not a partial one.
    EXPECT_EQ(r.Result(1), http::Json::object());
    EXPECT_EQ(web_.LogMessages().back(), kInterno + "Reserva 99 no encontrada");
}

// Without a session exactly one line is logged, kUsuarioNoValido alone, with no kInterno prefix.
TEST_F(DetallesTest, WithoutLoginTheObjectIsEmpty) {
    const size_t antes = web_.LogMessages().size();
    auto r = Detalles(1);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(r.Result(1), http::Json::object());
    EXPECT_EQ(Desde(web_.LogMessages(), antes),
              std::vector<std::string>{std::string(staff::kUsuarioNoValido)});
}

// A PRESERVAS value and whether it grants the right.
struct CasoPermiso {
    int valor;
    bool concedido;
};

std::string NombrePermiso(const testing::TestParamInfo<CasoPermiso>& i) {
    return "Valor" + std::to_string(i.param.valor);
}

class DetallesPermisoTest : public DetallesTest, public testing::WithParamInterface<CasoPermiso> {};

// Only reads, yet needs the right to modify reservations.
TEST_P(DetallesPermisoTest, ModifyRightIsBitTwoOfPRESERVAS) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    // The right is changed after login, so it is read when the call runs.
    web_.SetPermiso("recepcion", "PRESERVAS", GetParam().valor);
    auto r = Detalles(1);
    if (GetParam().concedido) {
        EXPECT_EQ(r.Result(0), "");
        EXPECT_EQ(r.Result(1).at("RESERVA_"), "1");
    } else {
        EXPECT_EQ(r.Result(0), "No tiene permiso para editar reservas");
        EXPECT_EQ(r.Result(1), http::Json::object());
        EXPECT_EQ(web_.LogMessages().back(), kInterno + "No tiene permiso para editar reservas");
    }
}

// Bit value 2 decides: 2 (0010) and 15 (1111) have it, 8 (1000) and 13 (1101) do not.
INSTANTIATE_TEST_SUITE_P(Valores, DetallesPermisoTest,
                         testing::Values(CasoPermiso{2, true}, CasoPermiso{15, true},
                                         CasoPermiso{8, false}, CasoPermiso{13, false}),
                         NombrePermiso);

// A password changed after login refuses the call with kUsuarioNoValido, and this time the line is
// logged after kInterno.
TEST_F(DetallesTest, ChangedPasswordEndsWithTheExpiredSessionText) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    web_.SetPassword("recepcion", "otra");
    auto r = Detalles(1);
    EXPECT_EQ(r.Result(0), std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(r.Result(1), http::Json::object());
    EXPECT_EQ(web_.LogMessages().back(), kInterno + std::string(staff::kUsuarioNoValido));
}

// The object keeps what was built before the failure; HABITACIONES comes only at the end.
TEST_F(DetallesTest, DatabaseFailureKeepsTheHeaderBuiltSoFar) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    // Dropping the day-price table makes the call fail partway through building the object.
    web_.Exec("DROP TABLE PD_DETALLE_RES");
    auto r = Detalles(1);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.Result(0), "");
    // Header, DEPOSITOS and CLIENTE were already built; HABITACIONES was not reached, and the
    // error text is logged after kInterno.
    EXPECT_EQ(Claves(r.Result(1)), ConCabecera({"DEPOSITOS", "CLIENTE"}));
    EXPECT_EQ(web_.LogMessages().back(), kInterno + r.Result(0).get<std::string>());
}

}  // namespace
}  // namespace vivi::test
