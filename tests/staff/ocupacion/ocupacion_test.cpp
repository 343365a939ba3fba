/*
 * Drives the staff mobile call GetHabitacionesOcupadasJSON against a seeded database and checks
 * the board it answers. The board holds rows for reservations and room blocks that touch a span of
 * dates, each with guest, deposit, extras and colours, plus a list of the span's days with season
 * colours. TableroTest starts the fixture on the given SQL and logs in, and Tablero makes the
 * call. PorReservaYHabitacion keys the answer's JSONRESERVAS rows by "reservation/room", so tests
 * can pick rows in any order. The calendar case reruns the fixture on other seed data.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "staff/marco/marco_mobile.h"
#include "staff/staff_test_util.h"
#include "support/staff_fixture.h"

namespace vivi::test {
namespace {

using http::Json;

// June 2026 around the span 10-12 June (f1 10 June, f2 13 June). Rooms: 101 leaves on
// f1, 102 arrives on f2, 104 left before and 201 arrives after (both off the board), 202
// is cancelled, 301 is occupied with a channel id and a deposit of 50.5, 103 and 104
// share a channel reservation that is neither confirmed nor possible and whose deposit
// has no rows; 201 is blocked from the span's last day on. The confirmed colour is the
// hotel's own.
constexpr std::string_view kJunio = R"SQL(
INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE) VALUES ('Operacion', 'ColorRConfirmada', '123');
INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE, CLIENTE_, TIPORESERVA, CONFIRMADA, POSIBLE, ANULADA, DEPOSITO)
  VALUES (10, 'Sale en f1', 2, 'R', 'S', 'N', 'N', 0);
INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE, TIPORESERVA, CONFIRMADA, POSIBLE, ANULADA)
  VALUES (11, 'Llega en f2', 'R', 'N', 'S', 'N');
INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE, TIPORESERVA, ANULADA) VALUES (12, 'Antes', 'R', 'N');
INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE, TIPORESERVA, ANULADA) VALUES (13, 'Despues', 'R', 'N');
INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE, TIPORESERVA, ANULADA) VALUES (14, 'Anulada', 'R', 'S');
INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE, CLIENTE_, AGENCIA_, TIPORESERVA, CONFIRMADA, POSIBLE, ANULADA, ID_RESERVA_CHANNEL, DEPOSITO, FORMAPAGO_DEPOSITO)
  VALUES (15, 'Canal Uno', 1, 1, 'R', 'S', 'N', NULL, 'BK-1', 50.5, 1);
INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE, TIPORESERVA, CONFIRMADA, POSIBLE, ANULADA, ID_RESERVA_CHANNEL, DEPOSITO)
  VALUES (16, 'Canal Dos', 'R', 'N', 'N', 'N', 'BK-2', 20);
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, NDIAS, FACTURADA, HAB_OCUPADA)
  VALUES (10, '101', DATE '2026-06-05', DATE '2026-06-10', 5, 'N', 'R');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, NDIAS, FACTURADA, HAB_OCUPADA)
  VALUES (11, '102', DATE '2026-06-13', DATE '2026-06-15', 2, 'N', 'R');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, NDIAS, HAB_OCUPADA)
  VALUES (12, '104', DATE '2026-06-01', DATE '2026-06-09', 8, 'R');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, NDIAS, HAB_OCUPADA)
  VALUES (13, '201', DATE '2026-06-14', DATE '2026-06-16', 2, 'R');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, NDIAS, HAB_OCUPADA)
  VALUES (14, '202', DATE '2026-06-11', DATE '2026-06-12', 1, 'R');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, NDIAS, SUPLETORIO, USOINDIVIDUAL, CUNA, MASCOTA, TERCERHUESPED, CUARTOHUESPED, NINO, FACTURADA, HAB_OCUPADA)
  VALUES (15, '301', DATE '2026-06-11', DATE '2026-06-12', 1, 'S', 'N', 'N', 'S', 'N', 'N', 'N', 'N', 'O');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, NDIAS, FACTURADA, HAB_OCUPADA)
  VALUES (16, '103', DATE '2026-06-10', DATE '2026-06-12', 2, 'N', 'R');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, NDIAS, FACTURADA, HAB_OCUPADA)
  VALUES (16, '104', DATE '2026-06-10', DATE '2026-06-12', 2, 'N', 'R');
INSERT INTO DEPOSITO (RESERVA_, FECHA, FORMAPAGO_, IMPORTE) VALUES (15, DATE '2026-06-01', 1, 50.5);
INSERT INTO BLOQUEO_HABITACION (HABITACION_, FECHA_INI, FECHA_FIN, NDIAS, OBSERVACIONES)
  VALUES ('201', TIMESTAMP '2026-06-12 00:00:00', TIMESTAMP '2026-06-20 00:00:00', 8, 'pintura');
)SQL";

class TableroTest : public testing::Test {
  protected:
    // The seed SQL defaults to kJunio, and TableroCalendarioTest passes kCalendario instead. Start
    // has to run before Login, and every test then calls on this logged-in session.
    explicit TableroTest(std::string_view sql = kJunio) : web_(sql) {
        web_.Start();
        EXPECT_EQ(web_.Login("limpieza", "escoba").Result(1), 0);  // no reservation rights
    }
    WebReply Tablero(const std::string& f1, const std::string& f2) {
        // Dates go in as yyyy-mm-dd. The third argument is the error text the call starts from; a
        // successful board call replaces it with an empty string.
        return web_.MobileConError("GetHabitacionesOcupadasJSON", {f1, f2}, "del cliente");
    }
    // The rows of the board by reservation number (a block is "0") and room.
    static std::map<std::string, Json> PorReservaYHabitacion(const Json& tablero) {
        // A later row with the same key replaces an earlier one, so the map's size counts distinct
        // reservation/room pairs rather than rows.
        std::map<std::string, Json> filas;
        for (const auto& f : tablero["JSONRESERVAS"])
            filas[f["RESERVA_"].get<std::string>() + "/" + f["HABITACION_"].get<std::string>()] = f;
        return filas;
    }
    StaffFixture web_;
};

// Span 10 to 13 June keeps 101, which leaves on 10 June, and 102, which arrives on 13 June, so
// both ends count. 104's stay in reservation 12 ends on 9 June and 201's in reservation 13 starts
// on 14 June, and 202 is cancelled, so all three drop out. 201's block from 12 June stays in, and
// the logged count of six includes it.
TEST_F(TableroTest, RowsTouchingTheSpanIncludingBothEnds) {
    auto r = Tablero("2026-06-10", "2026-06-13");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "");
    const auto filas = PorReservaYHabitacion(r.Result(1));
    std::set<std::string> claves;
    for (const auto& [k, f] : filas) claves.insert(k);
    EXPECT_EQ(claves,
              (std::set<std::string>{"0/201", "10/101", "11/102", "15/301", "16/103", "16/104"}));
    EXPECT_EQ(web_.LogMessages().back(), "Vestora Mobile. Devueltas 6 reservas.");
}

TEST_F(TableroTest, ReservationRowCarriesGuestAgencyDepositsExtrasAndColours) {
    auto r = Tablero("2026-06-10", "2026-06-13");
    const Json fila = PorReservaYHabitacion(r.Result(1)).at("15/301");
    // Dates come back as dd/mm/yyyy, and the deposit comes from its DEPOSITO row with the payment
    // form's name added. The extras are the detail row's flags, with TERCERHUESPED and
    // CUARTOHUESPED renamed TERCERH and CUARTOH.
    const Json esperado = Json::parse(R"({"HABITACION_":"301","TIPOHAB_":"SUI","RESERVA_":"15",
        "CLIENTE_":"1","NOMBRECLIENTE":"Canal Uno","NOMCLI":"José Ángel","APE1CLI":"Núñez",
        "APE2CLI":"Ibáñez","TLFFIJOCLI":"952000001","TLFMOVILCLI":"600000001",
        "EMAILCLI":"jose.nunez@example.com","AGENCIA_":"1","NOMAGE":"Viajes Álamo",
        "FECHAIN":"11/06/2026","FECHAOUT":"12/06/2026","TIPORESERVA":"R","FACTURADA":"N",
        "HAB_OCUPADA":"O","CONFIRMADA":"S","POSIBLE":"N","HABSRESERVA":"301",
        "DEPOSITOS":[{"IMPORTE":"50.5","FORMAPAGO_":"1","FORMAPAGO":"Efectivo",
                      "FECHADEPOSITO":"01/06/2026"}],
        "SUPLETORIO":"S","USOINDIVIDUAL":"N","CUNA":"N","MASCOTA":"S","TERCERH":"N",
        "CUARTOH":"N","NINO":"N","COLOR":"12320768","COLORTEXTO":"15790320"})");
    EXPECT_EQ(fila.dump(), esperado.dump());  // keys in order
}

// A block has no reservation, client or agency, so those codes read "0". Its remarks, uppercased,
// stand in as the name, and its timestamps become the dates. Its background 15790320 is the text
// colour of the reservation rows here.
TEST_F(TableroTest, BlockRowHasZeroCodesUpperCaseRemarksAndBlockColours) {
    auto r = Tablero("2026-06-10", "2026-06-13");
    const Json fila = PorReservaYHabitacion(r.Result(1)).at("0/201");
    EXPECT_EQ(fila["RESERVA_"], "0");
    EXPECT_EQ(fila["CLIENTE_"], "0");
    EXPECT_EQ(fila["AGENCIA_"], "0");
    EXPECT_EQ(fila["NOMBRECLIENTE"], "PINTURA");
    EXPECT_EQ(fila["TIPORESERVA"], "B");
    EXPECT_EQ(fila["FECHAIN"], "12/06/2026");
    EXPECT_EQ(fila["FECHAOUT"], "20/06/2026");
    EXPECT_EQ(fila["HABSRESERVA"], "");
    EXPECT_FALSE(fila.contains("DEPOSITOS"));
    EXPECT_FALSE(fila.contains("CM"));
    EXPECT_EQ(fila["COLOR"], "15790320");
    EXPECT_EQ(fila["COLORTEXTO"], "188");
}

struct CasoColor {
    std::string clave;  // reservation/room
    std::string color, texto;
    bool cm;
};

class TableroColorTest : public TableroTest, public testing::WithParamInterface<CasoColor> {};

TEST_P(TableroColorTest, StateColoursComeFromTheHotelsSettings) {
    auto r = Tablero("2026-06-10", "2026-06-13");
    const Json fila = PorReservaYHabitacion(r.Result(1)).at(GetParam().clave);
    EXPECT_EQ(fila["COLOR"], GetParam().color);
    EXPECT_EQ(fila["COLORTEXTO"], GetParam().texto);
    EXPECT_EQ(fila.contains("CM"), GetParam().cm);
    if (GetParam().cm) {
        EXPECT_EQ(fila["CM"], "S");
    }
}

// Only the confirmed colour 123 is seeded, through CONFIG's ColorRConfirmada. Only the channel row
// 16/103, which is neither confirmed nor possible, carries CM.
INSTANTIATE_TEST_SUITE_P(
    Filas, TableroColorTest,
    testing::Values(CasoColor{"10/101", "123", "15790320", false},       // confirmed
                    CasoColor{"11/102", "16711935", "15790320", false},  // possible
                    CasoColor{"15/301", "12320768", "15790320", false},  // occupied
                    CasoColor{"16/103", "6868379", "15790320", true},    // channel
                    CasoColor{"0/201", "15790320", "188", false}),       // block
    [](const auto& info) {
        // Test names may not contain '/', so the key "10/101" gives the name "Fila10_101".
        std::string nombre = "Fila" + info.param.clave;
        for (char& c : nombre)
            if (c == '/') c = '_';
        return nombre;
    });

// Reservation 16 has a DEPOSITO amount of 20 but no DEPOSITO rows, so the row has no DEPOSITOS
// key. The list follows the table's rows, not the reservation's amount.
TEST_F(TableroTest, ChannelReservationWithoutDepositRowsListsAllItsRooms) {
    auto r = Tablero("2026-06-10", "2026-06-13");
    const Json fila = PorReservaYHabitacion(r.Result(1)).at("16/104");
    EXPECT_FALSE(fila.contains("DEPOSITOS"));
    const std::string habs = fila["HABSRESERVA"];
    // HABSRESERVA joins the rooms with commas in no fixed order, so the test accepts either order.
    EXPECT_TRUE(habs == "103,104" || habs == "104,103") << habs;
}

// Days run from f1 up to but not including f2, so 29 June to 2 July gives three days. The colour
// changes from 65535 to 255 across the month end.
TEST_F(TableroTest, DaysOfTheSpanWithTheirSeasonColourAcrossAMonthEnd) {
    auto r = Tablero("2026-06-29", "2026-07-02");
    EXPECT_EQ(r.Result(1)["JSONDIAS"].dump(), Json::parse(R"([{"DIA":"29/06/2026","COLOR":"65535"},
                              {"DIA":"30/06/2026","COLOR":"65535"},
                              {"DIA":"01/07/2026","COLOR":"255"}])")
                                                  .dump());
}

// With f1 equal to f2 no day is listed, yet the rows touching 11 June still come back: 301 (11 to
// 12) and 103 and 104 of reservation 16 (10 to 12). 101 left on 10 June, 202 is cancelled, and the
// block starts on 12 June.
TEST_F(TableroTest, EmptySpanGivesNoDaysButStillTheRowsOfThatDay) {
    auto r = Tablero("2026-06-11", "2026-06-11");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(1)["JSONDIAS"], Json::array());
    EXPECT_EQ(PorReservaYHabitacion(r.Result(1)).size(), 3u);  // 301, and 103 and 104 of 16
}

// Without a login the call answers kUsuarioNoValido and an empty object, not a board with empty
// arrays.
TEST(TableroSinLogin, ReturnsAnEmptyBoardAtOnce) {
    StaffFixture web;
    web.Start();
    auto r = web.MobileConError("GetHabitacionesOcupadasJSON", {"2026-05-10", "2026-05-12"}, "x");
    EXPECT_EQ(r.Result(0), std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(r.Result(1), Json::object());
}

// Season 3 on 1 January and an unknown season on 2 January; 2025 has no calendar at all.
constexpr std::string_view kCalendario = R"SQL(
UPDATE TEMP SET ENERO = 3 WHERE ANO = 2026 AND DIA = 1;
UPDATE TEMP SET ENERO = 9 WHERE ANO = 2026 AND DIA = 2;
)SQL";

// Seeds kCalendario in place of kJunio, so none of kJunio's reservations, block or colour setting
// are present.
class TableroCalendarioTest : public TableroTest {
  protected:
    TableroCalendarioTest() : TableroTest(kCalendario) {}
};

// Span 31 December 2025 to 4 January 2026 lists four days. The 2025 day, with no calendar, gets
// 49601, and 1 January, season 3, gets 255. 2 January's season 9 has no type, so 255 repeats, and
// 3 January gets 65280.
TEST_F(TableroCalendarioTest, DayWithoutSeasonTypeRepeatsTheLastColourFound) {
    auto r = Tablero("2025-12-31", "2026-01-04");
    EXPECT_EQ(r.Result(1)["JSONDIAS"].dump(), Json::parse(R"([{"DIA":"31/12/2025","COLOR":"49601"},
                              {"DIA":"01/01/2026","COLOR":"255"},
                              {"DIA":"02/01/2026","COLOR":"255"},
                              {"DIA":"03/01/2026","COLOR":"65280"}])")
                                                  .dump());
}

}  // namespace
}  // namespace vivi::test
