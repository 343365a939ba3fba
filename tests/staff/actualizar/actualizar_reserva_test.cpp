/*
 * Exercises the staff ActualizarReserva call against an embedded database seeded by kReservas.
 * Each test edits a JSON copy of stored reservation 10, built by Registro from Deposito,
 * Habitacion and PrecioDia. It sends the record through the fixture's Actualizar helper, then
 * reads the tables back as text with Filas. Instantanea dumps every table an update may touch, so
 * refusal tests can require the tables to be exactly as before. LineasDeUnaHabitacionTest adds
 * reservations whose room sits on several lines and rebuilds records from what
 * GetDetallesReservaMobile returns. The channel-manager fixtures plug in a fake channel manager
 * and count the pushes that follow each update.
 */
#include "staff/actualizar/actualizar_reserva.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/values.h"
#include "staff/marco/marco_mobile.h"
#include "staff/staff_test_util.h"
#include "support/fichero_inmutable.h"
#include "support/fake_channel_manager.h"
#include "support/staff_fixture.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"

namespace vivi::test {
namespace {

using http::Json;

// Reservation 10 (1-4 July): room 201 priced by day and already occupied, room 202 at a
// fixed price and invoiced, two deposits. Reservation 11 holds 301 on 5-8 July; the
// cancelled 12 held 104 on 1-4 July. Customer 5 has a fixed phone and no mobile.
constexpr std::string_view kReservas = R"SQL(
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, NOMBRECLIENTE, TELEFONO, EMAIL, FECHARESERVA,
  FECHAIN, FECHAOUT, NDIAS, CLIENTE_, AGENCIA_, PROCEDENCIA_, DEPOSITO, TIPORESERVA, CONFIRMADA,
  POSIBLE, FORZAR_CUPO, PROPAGARCAMBIOS, DTO_ESTANCIA, DTO_SUPLEMENTOS, OBSERVACIONES, ANULADA)
  VALUES (10, 'R202606010000010', 'Eva Gil', '611000000', 'eva@example.com',
  TIMESTAMP '2026-06-01 09:00:00', DATE '2026-07-01', DATE '2026-07-04', 3, NULL, 1, 3, 40, 'R',
  'S', 'S', 'N', 'S', 0, 0, 'Cuna', 'N');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, NDIAS,
  PRECIO, FACTURADA, HAB_OCUPADA) VALUES (10, '201', 'AD', DATE '2026-07-01', DATE '2026-07-04', 3,
  0, 'N', 'O');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, NDIAS,
  PRECIO, FACTURADA, HAB_OCUPADA) VALUES (10, '202', 'MP', DATE '2026-07-01', DATE '2026-07-04', 3,
  100, 'S', 'R');
INSERT INTO PD_DETALLE_RES (RESERVA_, HABITACION_, DIA, PRECIO) VALUES (10, '201', DATE '2026-07-01', 50);
INSERT INTO PD_DETALLE_RES (RESERVA_, HABITACION_, DIA, PRECIO) VALUES (10, '201', DATE '2026-07-02', 50);
INSERT INTO PD_DETALLE_RES (RESERVA_, HABITACION_, DIA, PRECIO) VALUES (10, '201', DATE '2026-07-03', 50);
INSERT INTO DEPOSITO (RESERVA_, FECHA, FORMAPAGO_, IMPORTE, CTACON) VALUES (10, DATE '2026-06-01', 1, 20, '5700000000');
INSERT INTO DEPOSITO (RESERVA_, FECHA, FORMAPAGO_, IMPORTE, CTACON) VALUES (10, DATE '2026-06-02', 2, 20, '5720000001');
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, NOMBRECLIENTE, FECHARESERVA, FECHAIN, FECHAOUT,
  NDIAS, ANULADA) VALUES (11, 'R202606010000011', 'Luis Mora', TIMESTAMP '2026-06-01 10:00:00',
  DATE '2026-07-05', DATE '2026-07-08', 3, NULL);
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, NDIAS, PRECIO)
  VALUES (11, '301', 'AD', DATE '2026-07-05', DATE '2026-07-08', 3, 300);
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, NOMBRECLIENTE, FECHARESERVA, FECHAIN, FECHAOUT,
  NDIAS, ANULADA) VALUES (12, 'R202606010000012', 'Rosa Paz', TIMESTAMP '2026-06-01 11:00:00',
  DATE '2026-07-01', DATE '2026-07-04', 3, 'S');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, NDIAS, PRECIO)
  VALUES (12, '104', 'AD', DATE '2026-07-01', DATE '2026-07-04', 3, 300);
INSERT INTO CLIENTE (CLIENTE_, NOMBRE, APELLIDO1, APELLIDO2, TLFFIJO, TLFMOVIL, EMAIL)
  VALUES (5, 'Luis', 'Mora', NULL, '952111111', '', NULL);
)SQL";

// One deposit entry of the record; every value goes as a string, so the server parses dates and
// amounts itself, as the case with an impossible deposit date shows.
Json Deposito(std::string fecha, std::string forma, std::string importe) {
    return {{"FECHA", fecha}, {"FORMAPAGO_", forma}, {"IMPORTE", importe}};
}

// A room line with every supplement off, two adults and all supplement prices zero; only room,
// price and stay vary, with dates in yyyy-mm-dd as the update reads them, defaulting to
// reservation 10's stay of the 1st to the 4th.
Json Habitacion(std::string hab, std::string precio = "0", std::string entrada = "2026-07-01",
                std::string salida = "2026-07-04") {
    return {{"HABITACION_", hab},
            {"REGIMEN_", "AD"},
            {"FECHA_ENTRADA", entrada},
            {"FECHA_SALIDA", salida},
            {"SUPLETORIO", "N"},
            {"USOINDIVIDUAL", "N"},
            {"CUNA", "N"},
            {"MASCOTA", "N"},
            {"TERCERHUESPED", "N"},
            {"CUARTOHUESPED", "N"},
            {"NINO", "N"},
            {"COMENSALES", "2"},
            {"CANT_SUP_NINO", "0"},
            {"NUMNINOS", "0"},
            {"NUMADULTOS", "2"},
            {"PRECIO", precio},
            {"PR_SUPLETORIO", "0"},
            {"PR_USOIND", "0"},
            {"PR_CUNA", "0"},
            {"PR_MASCOTA", "0"},
            {"PR_3H", "0"},
            {"PR_4H", "0"},
            {"PR_NINO", "0"}};
}

// One entry of a room's PRECIOS_DIA list, keyed by day.
Json PrecioDia(std::string dia, std::string precio) { return {{"DIA", dia}, {"PRECIO", precio}}; }

// Reservation 10 as it is stored.
Json Registro() {
    // CLIENTE_ "0" means no customer, so the holder is taken from TITULAR, TLFTITULAR and
    // EMAILTITULAR; the two room lines repeat the stored ones, 201 at price 0 and 202 at its fixed
    // 100.
    return {{"RESERVA_", "10"},
            {"CLIENTE_", "0"},
            {"TITULAR", "Eva Gil"},
            {"TLFTITULAR", "611000000"},
            {"EMAILTITULAR", "eva@example.com"},
            {"FECHAIN", "2026-07-01"},
            {"FECHAOUT", "2026-07-04"},
            {"AGENCIA_", "1"},
            {"CONFIRMADA", "S"},
            {"DTO_ESTANCIA", "0"},
            {"DTO_SUPLEMENTOS", "0"},
            {"OBSERVACIONES", "Cuna"},
            {"DEPOSITO", "40"},
            {"DEPOSITOS",
             Json::array({Deposito("2026-06-01", "1", "20"), Deposito("2026-06-02", "2", "20")})},
            {"HABITACIONES", Json::array({Habitacion("201"), Habitacion("202", "100")})}};
}

// Prefix of the error returned when the update itself fails; a missing session or a missing right
// comes back without it, as the tests further down expect.
constexpr std::string_view kFallo = "Error actualizando la reserva en Vestora: ";

// One StaffFixture seeded with kReservas and logged in as the reception user before each test; the
// helpers turn query results into plain strings so each expectation is a literal.
class ActualizarReservaTest : public testing::Test {
  protected:
    // The seed SQL goes to the fixture at construction; derived fixtures add their rows with Exec
    // before delegating to SetUp.
    ActualizarReservaTest() : web(kReservas) {}
    void SetUp() override {
        web.Start();
        // ASSERT inside SetUp ends the test when login fails; a login reply whose Result(1) is 0
        // is the success the race test also checks for.
        ASSERT_EQ(web.Login("recepcion", "Recepción1").Result(1), 0);
    }

    // The method's result and the final `error`.
    std::pair<bool, std::string> Actualizar(const Json& registro,
                                            std::string error = "del cliente") {
        // The record goes as one JSON string parameter, with `error` as the incoming error text; a
        // successful call hands that text back unchanged, which is why successes compare against
        // "del cliente".
        auto r = web.MobileConError("ActualizarReserva", {registro.dump()}, std::move(error));
        EXPECT_EQ(r.status, 200) << r.body;
        // A non-200 reply has no result array to read, so the body stands in as the error and the
        // failed expectation shows it.
        if (r.status != 200) return {false, r.body};
        // Result(1) is the boolean outcome, Result(0) the final error text.
        return {r.Result(1).get<bool>(), r.Result(0).get<std::string>()};
    }

    // The rows of a query, fields joined by "|" (NULL as <NULL>), one line per row.
    std::string Filas(std::string_view sql) const {
        // A fresh attachment and transaction per call; both end when the function returns, so
        // nothing stays open while the next update runs.
        auto att = web.Attach();
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add(sql);
        std::string texto;
        for (q.Open(); !q.Eof(); q.Next()) {
            for (int i = 0; i < q.FieldCount(); ++i) {
                const db::Field f = q.FieldByIndex(i);
                // Fields are joined with no trailing separator; dates come back as dd/mm/yyyy,
                // which is why expectations use that form while records send yyyy-mm-dd.
                texto += (i ? "|" : "") + (f.IsNull() ? std::string("<NULL>") : f.AsString());
            }
            texto += "\n";
        }
        return texto;
    }

    // Every row the update may touch.
    std::string Instantanea() const {
        // Four whole-table dumps in a fixed order: comparing two snapshots catches any row added,
        // removed or changed, in reservation 10 or any other.
        return Filas("SELECT * FROM RESERVA_VESTORA ORDER BY RESERVA_") +
               Filas("SELECT * FROM DETALLERESERVA_VESTORA ORDER BY RESERVA_, HABITACION_") +
               Filas("SELECT * FROM DEPOSITO ORDER BY RESERVA_, FECHA") +
               Filas("SELECT * FROM PD_DETALLE_RES ORDER BY RESERVA_, HABITACION_, DIA");
    }

    // Reservation 10's room lines, with the price cast to integer so the expected text does not
    // depend on how the decimal column prints.
    std::string Habitaciones() const {
        return Filas(
            "SELECT HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, NDIAS, CAST(PRECIO AS INTEGER), "
            "FACTURADA, HAB_OCUPADA FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = 10 "
            "ORDER BY HABITACION_");
    }
    // Day prices of one reservation, 10 unless given, each price cast to integer.
    std::string PreciosDia(int reserva = 10) const {
        return Filas(
            "SELECT HABITACION_, DIA, CAST(PRECIO AS INTEGER) FROM PD_DETALLE_RES "
            "WHERE RESERVA_ = " +
            std::to_string(reserva) + " ORDER BY HABITACION_, DIA");
    }
    // Looks for `linea` among the log messages the fixture has gathered so far.
    bool EnLog(const std::string& linea) const { return Contiene(web.LogMessages(), linea); }

    StaffFixture web;
};

TEST_F(ActualizarReservaTest, HeaderTakesTheRecordAndKeepsLocatorSourceAndFlags) {
    Json r = Registro();
    r["TITULAR"] = "Ana Sanz";
    r["TLFTITULAR"] = "";
    r["EMAILTITULAR"] = "ana@example.com";
    r["AGENCIA_"] = "0";
    // Lowercase "s" does not count as yes: the row ends with CONFIRMADA N, and POSIBLE, stored as
    // S, also reads back N.
    r["CONFIRMADA"] = "s";
    r["FECHAOUT"] = "2026-07-06 12:00";  // the date alone
    // A dotted decimal, a JSON number and a comma decimal all parse: 5.5, 2 and 60,5 are read back
    // times ten as 55, 2 and 605.
    r["DTO_ESTANCIA"] = "5.5";
    r["DTO_SUPLEMENTOS"] = 2;
    r["OBSERVACIONES"] = "Sin cuna";
    r["DEPOSITO"] = "60,5";

    EXPECT_EQ(Actualizar(r), std::make_pair(true, std::string("del cliente")));
    // NDIAS is recomputed from the dates, the 1st to the 6th giving 5; CLIENTE_ and AGENCIA_ sent
    // as 0 are stored as NULL and the empty phone as an empty string.
    EXPECT_EQ(Filas("SELECT FECHAIN, FECHAOUT, NDIAS, NOMBRECLIENTE, TELEFONO, EMAIL, CLIENTE_, "
                    "AGENCIA_, CONFIRMADA, POSIBLE, CAST(DTO_ESTANCIA * 10 AS INTEGER), "
                    "CAST(DTO_SUPLEMENTOS AS INTEGER), OBSERVACIONES, "
                    "CAST(DEPOSITO * 10 AS INTEGER) FROM RESERVA_VESTORA WHERE RESERVA_ = 10"),
              "01/07/2026|06/07/2026|5|Ana Sanz||ana@example.com|<NULL>|<NULL>|N|N|55|2|Sin "
              "cuna|605\n");
    // Fields the record does not carry keep their stored values; selecting the same values as
    // literals from RDB$DATABASE formats them exactly as the row's own fields.
    EXPECT_EQ(Filas("SELECT LOCALIZADOR_, FECHARESERVA, PROCEDENCIA_, TIPORESERVA, FORZAR_CUPO, "
                    "PROPAGARCAMBIOS FROM RESERVA_VESTORA WHERE RESERVA_ = 10"),
              Filas("SELECT 'R202606010000010', TIMESTAMP '2026-06-01 09:00:00', 3, 'R', 'N', "
                    "'S' FROM RDB$DATABASE"));
    EXPECT_TRUE(EnLog("Reserva 10 actualizada correctamente a Vestora."));
}

TEST_F(ActualizarReservaTest, HolderComesFromTheCustomerOrFromTheRecord) {
    struct Caso {
        const char* nombre;
        Json cliente;
        std::string tlf_titular;
        std::string esperado;  // NOMBRECLIENTE|TELEFONO|EMAIL|CLIENTE_
    };
    // How the holder is built: with a customer, the name is its three name parts joined by spaces,
    // so customer 5, with no second surname, ends in a space and its empty mobile falls back to
    // the fixed phone. "00" looks up code 0 and yields a name of two spaces with no code stored. A
    // 0, number or string, keeps the record's holder.
    const std::vector<Caso> casos = {
        {"customer with a mobile", "1", "699",
         "José Ángel Núñez Ibáñez|600000001|jose.nunez@example.com|1"},
        {"customer with a fixed phone only", 5, "699", "Luis Mora |952111111||5"},
        {"00 looks up code 0 and stores none", "00", "699", "  |||<NULL>"},
        {"number 0 is no customer", 0, "699", "Eva Gil|699|eva@example.com|<NULL>"},
        {"no customer, no mobile: no fixed phone either", "0", "",
         "Eva Gil||eva@example.com|<NULL>"},
    };
    // All cases share one database: each starts from Registro, so it simply overwrites the row the
    // previous case wrote.
    for (const Caso& c : casos) {
        Json r = Registro();
        r["CLIENTE_"] = c.cliente;
        r["TLFTITULAR"] = c.tlf_titular;
        // The case name is streamed so a failure says which case broke.
        EXPECT_TRUE(Actualizar(r).first) << c.nombre;
        EXPECT_EQ(Filas("SELECT NOMBRECLIENTE, TELEFONO, EMAIL, CLIENTE_ FROM RESERVA_VESTORA "
                        "WHERE RESERVA_ = 10"),
                  c.esperado + "\n")
            << c.nombre;
    }
}

TEST_F(ActualizarReservaTest, DepositsAreReplacedByThoseOfTheRecord) {
    const std::string kDepositos =
        "SELECT FECHA, FORMAPAGO_, CAST(IMPORTE * 10 AS INTEGER), CTACON FROM DEPOSITO "
        "WHERE RESERVA_ = 10 ORDER BY FECHA";
    Json r = Registro();
    // Form 3 is kept but form 9 reads back NULL, and CTACON, set on the seeded deposits, is not
    // written for new ones.
    r["DEPOSITOS"] =
        Json::array({Deposito("2026-06-10", "3", "15.5"), Deposito("2026-06-11", "9", "5")});
    ASSERT_TRUE(Actualizar(r).first);
    // Amounts times ten: 15.5 gives 155 and 5 gives 50.
    const std::string dos = "10/06/2026|3|155|<NULL>\n11/06/2026|<NULL>|50|<NULL>\n";
    EXPECT_EQ(Filas(kDepositos), dos);
    // The same record again gives the same rows.
    ASSERT_TRUE(Actualizar(r).first);
    EXPECT_EQ(Filas(kDepositos), dos);

    // An empty list removes every deposit of the reservation.
    r["DEPOSITOS"] = Json::array();
    ASSERT_TRUE(Actualizar(r).first);
    EXPECT_EQ(Filas(kDepositos), "");

    r = Registro();
    ASSERT_TRUE(Actualizar(r).first);
    // The full record first restores the two seeded deposits; the same record without the
    // DEPOSITOS key then clears them too.
    r.erase("DEPOSITOS");
    ASSERT_TRUE(Actualizar(r).first);
    EXPECT_EQ(Filas(kDepositos), "");
    // The header's total is the record's, not a sum of the deposits.
    EXPECT_EQ(
        web.Scalar("SELECT CAST(DEPOSITO AS INTEGER) FROM RESERVA_VESTORA WHERE RESERVA_ = 10"),
        40);
}

TEST_F(ActualizarReservaTest, SameRoomsAreRewrittenKeepingTheirMarks) {
    Json r = Registro();
    // FACTURADA and HAB_OCUPADA are not in the record, so rewriting a line in place keeps them;
    // NDIAS follows the new departure, the 1st to the 3rd giving 2.
    r["HABITACIONES"][1]["REGIMEN_"] = "PC";
    r["HABITACIONES"][1]["FECHA_SALIDA"] = "2026-07-03";
    r["HABITACIONES"][1]["PRECIO"] = "90";
    ASSERT_TRUE(Actualizar(r).first);
    // 202 stays invoiced and 201 occupied.
    EXPECT_EQ(Habitaciones(),
              "201|AD|01/07/2026|04/07/2026|3|0|N|O\n"
              "202|PC|01/07/2026|03/07/2026|2|90|S|R\n");
    EXPECT_TRUE(EnLog("Actualizando habitaciones..."));
    EXPECT_TRUE(EnLog("Habitación 201 para la reserva 10 actualizada correctamente en Vestora."));
    EXPECT_TRUE(EnLog("Habitación 202 para la reserva 10 actualizada correctamente en Vestora."));
    // Nothing may be deleted and added back: no log line may mention a removal or an addition.
    for (const auto& linea : web.LogMessages()) {
        EXPECT_EQ(linea.find("Eliminada"), std::string::npos) << linea;
        EXPECT_EQ(linea.find("añadida"), std::string::npos) << linea;
    }
}

TEST_F(ActualizarReservaTest, NewRoomIsAddedAndUnlistedRoomRemovedWithItsDayPrices) {
    Json r = Registro();
    // 201 is left out and 104 added; the new line gets FACTURADA N and HAB_OCUPADA R, while 202
    // keeps its invoiced mark.
    r["HABITACIONES"] = Json::array({Habitacion("202", "100"), Habitacion("104", "120")});
    ASSERT_TRUE(Actualizar(r).first);
    // 104 was held by a cancelled reservation only.
    EXPECT_EQ(Habitaciones(),
              "104|AD|01/07/2026|04/07/2026|3|120|N|R\n"
              "202|AD|01/07/2026|04/07/2026|3|100|S|R\n");
    // 201's three day prices went with its line, and neither listed room has any.
    EXPECT_EQ(PreciosDia(), "");
    EXPECT_TRUE(EnLog("Habitación 104 para la reserva 10 añadida correctamente a Vestora."));
    EXPECT_TRUE(EnLog("Eliminada habitación 201 de la reserva 10 correctamente"));
}

TEST_F(ActualizarReservaTest, RoomNamedTwiceEndsWithItsLastValues) {
    Json r = Registro();
    Json segunda = Habitacion("104", "120");
    segunda["REGIMEN_"] = "MP";
    // 104 appears twice: the first entry adds the line and the second updates it, so the stored
    // line carries the second's MP board and price 120, and both log lines appear.
    r["HABITACIONES"].push_back(Habitacion("104", "110"));
    r["HABITACIONES"].push_back(segunda);
    ASSERT_TRUE(Actualizar(r).first);
    EXPECT_EQ(Filas("SELECT REGIMEN_, CAST(PRECIO AS INTEGER) FROM DETALLERESERVA_VESTORA "
                    "WHERE RESERVA_ = 10 AND HABITACION_ = '104'"),
              "MP|120\n");
    EXPECT_TRUE(EnLog("Habitación 104 para la reserva 10 añadida correctamente a Vestora."));
    EXPECT_TRUE(EnLog("Habitación 104 para la reserva 10 actualizada correctamente en Vestora."));
}

TEST_F(ActualizarReservaTest, DayPricesAreWrittenOverTheStoredOnesOnlyForRoomsPricedByDay) {
    Json r = Registro();
    r["HABITACIONES"][0]["PRECIOS_DIA"] =
        Json::array({PrecioDia("2026-07-01", "60"), PrecioDia("2026-07-02", "70"),
                     PrecioDia("2026-07-02", "75")});
    // 202 goes with price 100 rather than 0, so its day price is not written and no 202 row
    // appears below.
    r["HABITACIONES"][1]["PRECIOS_DIA"] = Json::array({PrecioDia("2026-07-01", "99")});
    ASSERT_TRUE(Actualizar(r).first);
    // A day listed twice keeps its last price; a day not listed keeps its row.
    EXPECT_EQ(PreciosDia(), "201|01/07/2026|60\n201|02/07/2026|75\n201|03/07/2026|50\n");
}

TEST_F(ActualizarReservaTest, FailureWritesNothingAndSaysWhy) {
    struct Caso {
        const char* nombre;
        void (*cambio)(Json&);
        std::string motivo;
    };
    // Each case changes one thing in a record that also changes the remarks and the deposits, so
    // any part written before the failure would show in the snapshot. The first case's empty
    // motive accepts any database message after the prefix.
    const std::vector<Caso> casos = {
        {"a third room the database refuses, after the others were written",
         [](Json& r) {
             Json h = Habitacion("104");
             // The test relies on the database refusing this board code, so the third line fails
             // after 201 and 202 were already written in the same update.
             h["REGIMEN_"] = "REGIMEN-DEMASIADO-LARGO";
             r["HABITACIONES"].push_back(h);
         },
         ""},
        {"an amount that does not read", [](Json& r) { r["HABITACIONES"][1]["PR_CUNA"] = "doce"; },
         "'doce' is not a valid floating point value"},
        {"an impossible deposit date", [](Json& r) { r["DEPOSITOS"][0]["FECHA"] = "2026-13-01"; },
         "Invalid argument to date encode"},
        {"no room list", [](Json& r) { r.erase("HABITACIONES"); },
         "falta el campo HABITACIONES en la reserva"},
        {"a number of no reservation", [](Json& r) { r["RESERVA_"] = "99"; },
         "la reserva 99 no existe."},
        {"a room another reservation holds on one night",
         [](Json& r) {
             // Staying from the 2nd to the 6th takes 301 on the 5th, a night reservation 11 holds.
             r["HABITACIONES"].push_back(Habitacion("301", "0", "2026-07-02", "2026-07-06"));
         },
         "alguna habitación no está disponible en estos momentos."},
        {"a room moved onto another reservation's nights",
         [](Json& r) {
             // 202 turned into 301 until the 7th overlaps reservation 11's nights of the 5th and
             // 6th.
             r["HABITACIONES"][1]["HABITACION_"] = "301";
             r["HABITACIONES"][1]["FECHA_SALIDA"] = "2026-07-07";
         },
         "alguna habitación no está disponible en estos momentos."},
        {"a customer code that is not a number", [](Json& r) { r["CLIENTE_"] = "uno"; },
         "'uno' is not a valid integer value"},
    };
    // One snapshot before all cases: a refused case changes nothing, so each later case compares
    // against the same state.
    const std::string antes = Instantanea();
    for (const Caso& c : casos) {
        Json r = Registro();
        r["OBSERVACIONES"] = "cambiada";
        r["DEPOSITOS"] = Json::array({Deposito("2026-06-10", "1", "5")});
        c.cambio(r);
        const auto [ok, error] = Actualizar(r);
        EXPECT_FALSE(ok) << c.nombre;
        // rfind at position 0 checks for a prefix: the error must start with kFallo followed by
        // the motive.
        EXPECT_EQ(error.rfind(std::string(kFallo) + c.motivo, 0), 0u) << c.nombre << ": " << error;
        EXPECT_EQ(Instantanea(), antes) << c.nombre;
    }
}

// A line that does not leave after it arrives would store negative nights and take no
// night in the check of booked rooms, so it could sit on a booked room.
TEST_F(ActualizarReservaTest, RoomWhoseDepartureIsNotAfterItsArrivalIsRefused) {
    struct Caso {
        const char* nombre;
        void (*cambio)(Json&);
        std::string motivo;
    };
    const std::vector<Caso> casos = {
        {"a new room leaving before it arrives, on another reservation's nights",
         [](Json& r) {
             // Arriving on the 7th and leaving on the 5th would be minus two nights, over
             // reservation 11's stay in 301.
             r["HABITACIONES"].push_back(Habitacion("301", "80", "2026-07-07", "2026-07-05"));
         },
         "La fecha de salida 05/07/2026 no es posterior a la de entrada 07/07/2026 en la "
         "habitación 301"},
        {"a stored room leaving on its arrival day",
         [](Json& r) { r["HABITACIONES"][1]["FECHA_SALIDA"] = "2026-07-01"; },
         "La fecha de salida 01/07/2026 no es posterior a la de entrada 01/07/2026 en la "
         "habitación 202"},
    };
    const std::string antes = Instantanea();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Json r = Registro();
        r["OBSERVACIONES"] = "cambiada";
        c.cambio(r);
        const auto [ok, error] = Actualizar(r);
        EXPECT_FALSE(ok);
        // Exact match: the whole message is the server's own date check, with dates shown as
        // dd/mm/yyyy.
        EXPECT_EQ(error, std::string(kFallo) + c.motivo);
        // The returned error is also the last line logged.
        EXPECT_EQ(web.LogMessages().back(), error);
        EXPECT_EQ(Instantanea(), antes);
    }
}

TEST_F(ActualizarReservaTest, FailuresAreLoggedByTheirHandler) {
    Json r = Registro();
    r["CLIENTE_"] = "uno";  // the holder: outer handler
    EXPECT_FALSE(Actualizar(r).first);
    // The outer handler logs under its own prefix, while the returned error, as the refusal cases
    // show, still begins with kFallo.
    EXPECT_EQ(web.LogMessages().back(),
              "Error actualizando reserva: 'uno' is not a valid integer value");

    r = Registro();
    r["AGENCIA_"] = "una";  // the header: inner handler
    EXPECT_EQ(Actualizar(r).second, std::string(kFallo) + "'una' is not a valid integer value");
    EXPECT_EQ(web.LogMessages().back(), std::string(kFallo) + "'una' is not a valid integer value");
}

TEST_F(ActualizarReservaTest, WithoutLoginIsRefusedBeforeTheDatabase) {
    // A new session that never logged in: refused with the invalid-user text, no kFallo prefix,
    // and no row changes.
    web.NewSession();
    const std::string antes = Instantanea();
    const auto [ok, error] = Actualizar(Registro());
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(web.LogMessages().back(), error);
    EXPECT_EQ(Instantanea(), antes);
}

// Rewriting a reservation needs the modify right (bit 2) of PRESERVAS, checked again at
// each call: a user allowed to add, delete and consult but not modify changes nothing.
TEST_F(ActualizarReservaTest, ModifyRightIsBitTwoOfPRESERVAS) {
    struct Caso {
        int valor;
        bool concedido;
    };
    // 13 is 8+4+1 and 0 has no bits, so neither holds the value-2 bit; 2 and 15 do.
    const std::vector<Caso> casos = {{0, false}, {13, false}, {2, true}, {15, true}};
    int cambios = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        // Set before each call while the session stays logged in, so the right has to be read
        // again at every update.
        web.SetPermiso("recepcion", "PRESERVAS", c.valor);
        Json r = Registro();
        // A different remark per case, so a granted update is seen writing its own text.
        r["OBSERVACIONES"] = "Cambio " + std::to_string(++cambios);
        const std::string antes = Instantanea();
        const auto [ok, error] = Actualizar(r);
        EXPECT_EQ(ok, c.concedido) << error;
        if (c.concedido) {
            EXPECT_EQ(Filas("SELECT OBSERVACIONES FROM RESERVA_VESTORA WHERE RESERVA_ = 10"),
                      "Cambio " + std::to_string(cambios) + "\n");
            continue;
        }
        EXPECT_EQ(error, "No tiene permiso para editar reservas");
        EXPECT_EQ(web.LogMessages().back(),
                  "Error actualizando reserva: No tiene permiso para editar reservas");
        EXPECT_EQ(Instantanea(), antes);
    }
}

TEST_F(ActualizarReservaTest, ChangedPasswordEndsWithTheExpiredSessionText) {
    // Changing the password after login invalidates the session: refused with the same text as no
    // login, and logged under the outer prefix.
    web.SetPassword("recepcion", "otra");
    const std::string antes = Instantanea();
    const auto [ok, error] = Actualizar(Registro());
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(web.LogMessages().back(),
              "Error actualizando reserva: " + std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(Instantanea(), antes);
}

TEST_F(ActualizarReservaTest, RoomsMayTakeNightsThatEndOrStartOnAnotherStay) {
    Json r = Registro();
    // 301 is held by reservation 11 from the 5th; it is free until then.
    r["HABITACIONES"].push_back(Habitacion("301", "80", "2026-07-01", "2026-07-05"));
    EXPECT_TRUE(Actualizar(r).first);
    // Its own nights never clash with the reservation itself.
    r["HABITACIONES"][2]["FECHA_ENTRADA"] = "2026-07-02";
    EXPECT_TRUE(Actualizar(r).first);
    EXPECT_EQ(Filas("SELECT FECHAIN FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = 10 AND "
                    "HABITACION_ = '301'"),
              "02/07/2026\n");
}

// The booking engine's provisional lines hold rooms of their type: an update may not take a
// night of a type beyond its rooms, while the reservation's own lines never count against
// it and a change that takes nothing more goes through even where the type is overbooked.
// Reservation 10 holds both singles (IND) on 1-3 July; 11 holds the suite from 5 July.
TEST_F(ActualizarReservaTest, TheWebsProvisionalLinesTakeRoomsOfTheirType) {
    struct Caso {
        const char* nombre;
        std::string provisionales;
        void (*cambio)(Json&);
        bool hecha;
    };
    // Two singles in all. Remarks only: the web line overbooks IND but nothing more is taken. One
    // single to the 5th: the 4th has that single and the web line, two of two. Both singles:
    // three, refused. Suite from the 1st beside a web suite line on the same nights: refused.
    // Suite from the 3rd after the web guest leaves on the 3rd and before reservation 11 arrives
    // on the 5th: allowed.
    const std::vector<Caso> casos = {
        {"singles overbooked by the web, the remarks only",
         ProvisionalesWeb(20, "IND", 1, "2026-07-01", "2026-07-04"), [](Json&) {}, true},
        {"one single a night longer beside one web line",
         ProvisionalesWeb(20, "IND", 1, "2026-07-04", "2026-07-06"),
         [](Json& r) { r["HABITACIONES"][1]["FECHA_SALIDA"] = "2026-07-05"; }, true},
        {"both singles a night longer beside one web line",
         ProvisionalesWeb(20, "IND", 1, "2026-07-04", "2026-07-06"),
         [](Json& r) {
             r["HABITACIONES"][0]["FECHA_SALIDA"] = "2026-07-05";
             r["HABITACIONES"][1]["FECHA_SALIDA"] = "2026-07-05";
         },
         false},
        {"the suite the web has sold", ProvisionalesWeb(20, "SUI", 1, "2026-07-01", "2026-07-04"),
         [](Json& r) { r["HABITACIONES"].push_back(Habitacion("301", "90")); }, false},
        {"the suite once the web's guest has left",
         ProvisionalesWeb(20, "SUI", 1, "2026-07-01", "2026-07-03"),
         [](Json& r) {
             r["HABITACIONES"].push_back(Habitacion("301", "90", "2026-07-03", "2026-07-05"));
         },
         true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Provisional reservation 20 is inserted before each case and deleted after it, so the
        // cases do not add up.
        web.Exec(c.provisionales);
        Json r = Registro();
        r["OBSERVACIONES"] = "Llegan tarde";
        c.cambio(r);
        const std::string antes = Instantanea();
        const auto [ok, error] = Actualizar(r);
        EXPECT_EQ(ok, c.hecha) << error;
        if (!c.hecha) {
            EXPECT_EQ(error, std::string(kFallo) +
                                 "alguna habitación no está disponible en estos momentos.");
            EXPECT_EQ(Instantanea(), antes);
        }
        web.Exec(
            "DELETE FROM DETALLERESERVA_PROVISIONAL WHERE RESERVAPROV_ = 20;"
            "DELETE FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_ = 20;");
    }
}

TEST_F(ActualizarReservaTest, TwoUpdatesRacingForOneRoomBookItOnce) {
    Json diez = Registro();
    // Both updates want 103 on the night of the 2nd: reservation 10 for that night only,
    // reservation 11 for the 2nd and the 3rd.
    diez["HABITACIONES"].push_back(Habitacion("103", "80", "2026-07-02", "2026-07-03"));
    Json once = Registro();
    once["RESERVA_"] = "11";
    once["FECHAIN"] = "2026-07-02";
    once["HABITACIONES"] = Json::array({Habitacion("301", "300", "2026-07-05", "2026-07-08"),
                                        Habitacion("103", "80", "2026-07-02", "2026-07-04")});
    once["DEPOSITOS"] = Json::array();

    std::string s10, s11;
    // Each thread gets its own session, logged in here as the staff app user before the threads
    // start.
    for (std::string* s : {&s10, &s11}) {
        auto login =
            web.CallIn(*s, "LoginBDString",
                       {std::string(StaffFixture::kHotel), "", "recepcion", "Recepción1", ""},
                       StaffFixture::kUsuarioApp);
        ASSERT_EQ(login.Result(1), 0);
    }
    std::array<int, 2> resultados{};
    auto llamar = [&](std::string* s, const Json& r, size_t i) {
        auto reply = web.CallIn(*s, "ActualizarReserva", {r.dump(), ""}, StaffFixture::kUsuarioApp);
        // Success needs status 200 and a true result; anything else counts as 0.
        resultados[i] = reply.status == 200 && reply.Result(1).get<bool>();
    };
    std::thread a(llamar, &s10, std::cref(diez), 0);
    std::thread b(llamar, &s11, std::cref(once), 1);
    a.join();
    b.join();
    // Exactly one update wins, and the seed holds no 103 line, so a count of 1 means the room was
    // booked once.
    EXPECT_NE(resultados[0], resultados[1]);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_VESTORA WHERE HABITACION_ = '103'"),
              1);
}

// Reservation 13 changes board mid-stay in room 103 (AD 21-23 August, occupied and
// invoiced; then MP 23-25 August) and holds a line without a room; reservation 14's guest
// moves from 102 to 104 and back (1-3, 3-5 and 5-7 August), 102 priced by day.
constexpr std::string_view kHabitacionEnDosLineas = R"SQL(
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, NOMBRECLIENTE, TELEFONO, EMAIL, FECHARESERVA,
  FECHAIN, FECHAOUT, NDIAS, DEPOSITO, DTO_ESTANCIA, DTO_SUPLEMENTOS, OBSERVACIONES, ANULADA)
  VALUES (13, 'R202606010000013', 'Pilar Rey', '622000000', 'pilar@example.com',
  TIMESTAMP '2026-06-01 12:00:00', DATE '2026-08-21', DATE '2026-08-25', 4, 0, 0, 0, 'Nada', 'N');
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, NOMBRECLIENTE, TELEFONO, EMAIL, FECHARESERVA,
  FECHAIN, FECHAOUT, NDIAS, DEPOSITO, DTO_ESTANCIA, DTO_SUPLEMENTOS, OBSERVACIONES, ANULADA)
  VALUES (14, 'R202606010000014', 'Juan Sol', '633000000', 'juan@example.com',
  TIMESTAMP '2026-06-01 13:00:00', DATE '2026-08-01', DATE '2026-08-07', 6, 0, 0, 0, 'Nada', 'N');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, NDIAS,
  PRECIO, FACTURADA, HAB_OCUPADA)
  SELECT 13, '103', 'AD', DATE '2026-08-21', DATE '2026-08-23', 2, 200, 'S', 'O' FROM RDB$DATABASE
  UNION ALL SELECT 13, '103', 'MP', DATE '2026-08-23', DATE '2026-08-25', 2, 260, 'N', 'R' FROM RDB$DATABASE
  UNION ALL SELECT 13, NULL, 'AD', DATE '2026-08-21', DATE '2026-08-25', 4, 0, 'N', 'R' FROM RDB$DATABASE
  UNION ALL SELECT 14, '102', 'AD', DATE '2026-08-01', DATE '2026-08-03', 2, 0, 'N', 'O' FROM RDB$DATABASE
  UNION ALL SELECT 14, '104', 'AD', DATE '2026-08-03', DATE '2026-08-05', 2, 180, 'N', 'R' FROM RDB$DATABASE
  UNION ALL SELECT 14, '102', 'AD', DATE '2026-08-05', DATE '2026-08-07', 2, 0, 'N', 'R' FROM RDB$DATABASE;
UPDATE DETALLERESERVA_VESTORA SET SUPLETORIO = 'N', USOINDIVIDUAL = 'N', CUNA = 'N',
  MASCOTA = 'N', TERCERHUESPED = 'N', CUARTOHUESPED = 'N', NINO = 'N', CANT_SUP_NINO = 0,
  COMENSALES = 2, NUMADULTOS = 2, NUMNINOS = 0, PR_SUPLETORIO = 0, PR_USOIND = 0, PR_CUNA = 0,
  PR_MASCOTA = 0, PR_3H = 0, PR_4H = 0, PR_NINO = 0 WHERE RESERVA_ IN (13, 14);
INSERT INTO PD_DETALLE_RES (RESERVA_, HABITACION_, DIA, PRECIO)
  SELECT 14, '102', DATE '2026-08-01', 60 FROM RDB$DATABASE
  UNION ALL SELECT 14, '102', DATE '2026-08-02', 60 FROM RDB$DATABASE
  UNION ALL SELECT 14, '102', DATE '2026-08-05', 70 FROM RDB$DATABASE
  UNION ALL SELECT 14, '102', DATE '2026-08-06', 70 FROM RDB$DATABASE;
)SQL";

// "dd/mm/yyyy", as the details give dates, to "yyyy-mm-dd", as the update reads them.
std::string FechaRegistro(const std::string& fecha) {
    // Fixed positions: "21/08/2026" becomes "2026-08-21"; the input must be exactly dd/mm/yyyy.
    return fecha.substr(6, 4) + "-" + fecha.substr(3, 2) + "-" + fecha.substr(0, 2);
}

class LineasDeUnaHabitacionTest : public ActualizarReservaTest {
  protected:
    void SetUp() override {
        // Reservations 13 and 14 are added before the base SetUp starts the service and logs in.
        web.Exec(kHabitacionEnDosLineas);
        ActualizarReservaTest::SetUp();
    }

    // Reservations 13 and 14 as the fixture stores them.
    void Reponer() const {
        // Lines and day prices are deleted before their headers, then the seed runs again, so
        // every case starts from the same rows.
        web.Exec(
            "DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_ IN (13, 14);"
            "DELETE FROM PD_DETALLE_RES WHERE RESERVA_ = 14;"
            "DELETE FROM RESERVA_VESTORA WHERE RESERVA_ IN (13, 14);");
        web.Exec(kHabitacionEnDosLineas);
    }

    // What the staff app sends back after reading the reservation with
    // GetDetallesReservaMobile and changing nothing: the read's keys put as DatosReserva
    // has them.
    Json RegistroLeido(int reserva) {
        const WebReply r =
            web.MobileConError("GetDetallesReservaMobile", {std::to_string(reserva)});
        // Result(0) is the read's error text, empty when it worked, and Result(1) the reservation.
        EXPECT_EQ(r.Result(0), "") << r.body;
        const Json& leido = r.Result(1);
        // Customer and agency go as 0 and CONFIRMADA as S; dates read as dd/mm/yyyy are turned
        // back into yyyy-mm-dd.
        Json registro = {{"RESERVA_", leido["RESERVA_"]},
                         {"CLIENTE_", "0"},
                         {"TITULAR", leido["NOMBRECLIENTE"]},
                         {"TLFTITULAR", leido["TELEFONO"]},
                         {"EMAILTITULAR", leido["EMAIL"]},
                         {"FECHAIN", FechaRegistro(leido["FECHAIN"])},
                         {"FECHAOUT", FechaRegistro(leido["FECHAOUT"])},
                         {"AGENCIA_", "0"},
                         {"CONFIRMADA", "S"},
                         {"DTO_ESTANCIA", leido["DTO_ESTANCIA"]},
                         {"DTO_SUPLEMENTOS", leido["DTO_SUPLEMENTOS"]},
                         {"OBSERVACIONES", leido["OBSERVACIONES"]},
                         {"DEPOSITO", leido["DEPOSITO"]},
                         {"HABITACIONES", Json::array()}};
        for (const Json& h : leido["HABITACIONES"]) {
            // Start from Habitacion's defaults, then take every key the read also returns except
            // the FECHA ones, which are already set in the form the update reads; keys the read
            // lacks keep the defaults.
            Json habitacion = Habitacion(h["HABITACION_"], h["PRECIO"], FechaRegistro(h["FECHAIN"]),
                                         FechaRegistro(h["FECHAOUT"]));
            for (auto& [clave, valor] : habitacion.items()) {
                if (h.contains(clave) && clave.rfind("FECHA", 0) != 0) valor = h[clave];
            }
            // Day prices are sent only for lines that came back with them.
            if (h.contains("PRECIOS_DIA")) {
                habitacion["PRECIOS_DIA"] = Json::array();
                for (const Json& d : h["PRECIOS_DIA"]) {
                    habitacion["PRECIOS_DIA"].push_back(
                        PrecioDia(FechaRegistro(d["DIA"]), d["PRECIO"]));
                }
            }
            registro["HABITACIONES"].push_back(std::move(habitacion));
        }
        return registro;
    }

    // The room line sent for `habitacion` arriving on `entrada` ("yyyy-mm-dd").
    static Json& Linea(Json& registro, const std::string& habitacion, const std::string& entrada) {
        for (Json& h : registro["HABITACIONES"]) {
            if (h["HABITACION_"] == habitacion && h["FECHA_ENTRADA"] == entrada) return h;
        }
        // The test has already failed; the record itself is returned so the caller still has
        // something to write to.
        ADD_FAILURE() << "no line of " << habitacion << " arriving on " << entrada;
        return registro;
    }

    // NULLS FIRST puts 13's roomless line ahead of the 103 line arriving the same day.
    std::string Lineas() const {
        return Filas(
            "SELECT RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, NDIAS, "
            "CAST(PRECIO AS INTEGER), FACTURADA, HAB_OCUPADA FROM DETALLERESERVA_VESTORA "
            "WHERE RESERVA_ IN (13, 14) ORDER BY RESERVA_, FECHAIN, HABITACION_ NULLS FIRST");
    }
};

// The seed as Lineas prints it. The app never sees 13's roomless line, so the read of 13 has two
// lines and that of 14 three, as the size check below expects.
constexpr std::string_view kLineas13 =
    "13|<NULL>|AD|21/08/2026|25/08/2026|4|0|N|R\n"
    "13|103|AD|21/08/2026|23/08/2026|2|200|S|O\n"
    "13|103|MP|23/08/2026|25/08/2026|2|260|N|R\n";
constexpr std::string_view kLineas14 =
    "14|102|AD|01/08/2026|03/08/2026|2|0|N|O\n"
    "14|104|AD|03/08/2026|05/08/2026|2|180|N|R\n"
    "14|102|AD|05/08/2026|07/08/2026|2|0|N|R\n";

// Each line sent is written to the line it came from: a line the app did not change stays as
// it was, a change reaches its own line only, and a line the app dropped goes with the day
// prices of its nights. The line without a room, which the app never sees, stays.
TEST_F(LineasDeUnaHabitacionTest, EachLineSentIsWrittenToTheLineItCameFrom) {
    struct Caso {
        const char* nombre;
        int reserva;
        void (*cambio)(Json&);
        std::string lineas;
        std::string precios_dia;
    };
    // 14's seeded day prices: 102 on the 1st and 2nd at 60, and on the 5th and 6th at 70.
    const std::string precios =
        "102|01/08/2026|60\n102|02/08/2026|60\n"
        "102|05/08/2026|70\n102|06/08/2026|70\n";
    const std::vector<Caso> casos = {
        {"the remarks only", 13, [](Json&) {}, std::string(kLineas13) + std::string(kLineas14),
         precios},
        {"the remarks only, moved out and back", 14, [](Json&) {},
         std::string(kLineas13) + std::string(kLineas14), precios},
        {"the board of the second stay", 13,
         [](Json& r) { Linea(r, "103", "2026-08-23")["REGIMEN_"] = "PC"; },
         "13|<NULL>|AD|21/08/2026|25/08/2026|4|0|N|R\n"
         "13|103|AD|21/08/2026|23/08/2026|2|200|S|O\n"
         "13|103|PC|23/08/2026|25/08/2026|2|260|N|R\n" +
             std::string(kLineas14),
         precios},
        {"the day the board changes", 13,
         [](Json& r) {
             // Moves the board change from the 23rd to the 24th: the first line gets 3 nights and
             // the second 1, each keeping its own price and marks.
             Linea(r, "103", "2026-08-21")["FECHA_SALIDA"] = "2026-08-24";
             Linea(r, "103", "2026-08-23")["FECHA_ENTRADA"] = "2026-08-24";
         },
         "13|<NULL>|AD|21/08/2026|25/08/2026|4|0|N|R\n"
         "13|103|AD|21/08/2026|24/08/2026|3|200|S|O\n"
         "13|103|MP|24/08/2026|25/08/2026|1|260|N|R\n" +
             std::string(kLineas14),
         precios},
        {"the guest does not come back", 14, [](Json& r) { r["HABITACIONES"].erase(2); },
         std::string(kLineas13) + "14|102|AD|01/08/2026|03/08/2026|2|0|N|O\n"
                                  "14|104|AD|03/08/2026|05/08/2026|2|180|N|R\n",
         "102|01/08/2026|60\n102|02/08/2026|60\n"},
        {"a day price of the second stay", 14,
         [](Json& r) {
             // Only the 6th of the second 102 stay changes, from 70 to 75.
             for (Json& d : Linea(r, "102", "2026-08-05")["PRECIOS_DIA"]) {
                 if (d["DIA"] == "2026-08-06") d["PRECIO"] = "75";
             }
         },
         std::string(kLineas13) + std::string(kLineas14),
         "102|01/08/2026|60\n102|02/08/2026|60\n102|05/08/2026|70\n102|06/08/2026|75\n"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Reponer();
        ASSERT_EQ(Lineas(), std::string(kLineas13) + std::string(kLineas14));
        Json r = RegistroLeido(c.reserva);
        // The read of 13 lacks the roomless line: 3 - 1 = 2 lines, against 3 for 14.
        ASSERT_EQ(r["HABITACIONES"].size(), 3u - (c.reserva == 13));
        r["OBSERVACIONES"] = "Llegan tarde";
        c.cambio(r);
        EXPECT_EQ(Actualizar(r), std::make_pair(true, std::string("del cliente")));
        EXPECT_EQ(Lineas(), c.lineas);
        EXPECT_EQ(PreciosDia(14), c.precios_dia);
    }
}

// Two lines of one room that share a night would hold it twice: refused, nothing changes.
TEST_F(LineasDeUnaHabitacionTest, LinesOfOneRoomOnACommonNightAreRefused) {
    Json r = RegistroLeido(13);
    r["OBSERVACIONES"] = "Llegan tarde";
    // Stretching the first 103 line to the 24th overlaps the second line's night of the 23rd.
    Linea(r, "103", "2026-08-21")["FECHA_SALIDA"] = "2026-08-24";
    const std::string antes = Instantanea();
    const auto [ok, error] = Actualizar(r);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error,
              std::string(kFallo) + "alguna habitación no está disponible en estos momentos.");
    EXPECT_EQ(Instantanea(), antes);
}

// The hotel works with the fake channel manager (IND, rooms 201 and 202, is its room 502).
class ActualizarReservaChannelTest : public ActualizarReservaTest {
  protected:
    ActualizarReservaChannelTest() {
        // Room 502 starts at 9 free on the 1st; other checked days are set by each test.
        web.UsarChannelManager(fake);
        fake.SetAvail(502, "01/07/2026", 9);
    }
    // Reservation 10 with only room 202 left.
    static Json Sin201() {
        Json r = Registro();
        r["HABITACIONES"].erase(0);
        return r;
    }

    // Members are built in declaration order: dir before cert, which is written under it, and cert
    // before fake, which takes it.
    TempDir dir;
    TestCert cert = MakeTestCert(dir.path() / "cert");
    FakeChannelManager fake{cert};
};

// Whatever an update changes, the reservation as now stored is pushed once: a night it
// now takes that the channel manager still sells is lowered. Reservation 10 holds both
// singles (IND, channel room 502) on 1-3 July.
struct EnvioActualizacion {
    const char* nombre;
    Json (*registro)();
    // Channel room whose availability is checked on `dia`.
    int habitacion_channel;
    const char* dia;
    int libres;  // what the channel manager is left with, from 9
};

class ActualizarReservaEnvioTest : public ActualizarReservaChannelTest,
                                   public testing::WithParamInterface<EnvioActualizacion> {};

TEST_P(ActualizarReservaEnvioTest, PushesTheReservationAsNowStoredOnce) {
    const EnvioActualizacion& c = GetParam();
    // The checked day starts at 9, so `libres` is what the push leaves there.
    fake.SetAvail(c.habitacion_channel, c.dia, 9);
    ASSERT_TRUE(Actualizar(c.registro()).first);
    // Exactly one push per successful update.
    EXPECT_EQ(web.EnviosHechos(), 1);
    EXPECT_EQ(fake.Avail(c.habitacion_channel, c.dia), c.libres);
}

// The expected values are the rooms still free, not 9 less those booked: with both singles held on
// the 1st, 502 goes from 9 to 0, and staying longer only 201 holds the 5th, leaving 1 of the two
// singles.
INSTANTIATE_TEST_SUITE_P(
    Casos, ActualizarReservaEnvioTest,
    testing::Values(EnvioActualizacion{"KeepingItsRooms", &Registro, 502, "01/07/2026", 0},
                    // DOB (channel room 501): four doubles, 104 now taken.
                    EnvioActualizacion{"AddingARoom",
                                       [] {
                                           Json r = Registro();
                                           r["HABITACIONES"].push_back(Habitacion("104", "120"));
                                           return r;
                                       },
                                       501, "01/07/2026", 3},
                    // 201 stays two nights longer; 202 leaves on the 4th as before.
                    EnvioActualizacion{"StayingLonger",
                                       [] {
                                           Json r = Registro();
                                           r["FECHAOUT"] = "2026-07-06";
                                           r["HABITACIONES"][0] =
                                               Habitacion("201", "50", "2026-07-01", "2026-07-06");
                                           return r;
                                       },
                                       502, "05/07/2026", 1}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(ActualizarReservaChannelTest, RemovingRoomsPushesTheCommittedReservationOnce) {
    ASSERT_TRUE(Actualizar(Sin201()).first);
    EXPECT_EQ(web.EnviosHechos(), 1);
    // 1 July: of the two singles, 202 stays booked.
    EXPECT_EQ(fake.Avail(502, "01/07/2026"), 1);

    Json r = Registro();
    r["HABITACIONES"] = Json::array();
    // An empty room list removes every line and still pushes, the second push in all.
    ASSERT_TRUE(Actualizar(r).first);
    EXPECT_EQ(web.EnviosHechos(), 2);
    EXPECT_EQ(Habitaciones(), "");
}

TEST_F(ActualizarReservaChannelTest, NoPushWhenTheHotelDoesNotSendToTheChannel) {
    for (const char* ajuste :
         {"UPDATE CONFIG SET OPTIONVALUE = '0' WHERE OPTIONNAME = 'ChannelManager';",
          "UPDATE CM_CHANNEL SET TIPO_RECEPCION = 2;"}) {
        // Both settings are switched back on before each case, so each case turns off exactly one
        // of them.
        web.Exec(
            "UPDATE CONFIG SET OPTIONVALUE = '1' WHERE OPTIONNAME = 'ChannelManager';"
            "UPDATE CM_CHANNEL SET TIPO_RECEPCION = 0;");
        web.Exec(ajuste);
        ASSERT_TRUE(Actualizar(Registro()).first) << ajuste;
        ASSERT_TRUE(Actualizar(Sin201()).first) << ajuste;
        EXPECT_EQ(web.EnviosHechos(), 0) << ajuste;
    }
    // The fake received no request at all.
    EXPECT_TRUE(fake.Requests().empty());
}

// Neither a channel manager answering garbage nor one that does not answer (status 500)
// touches the update: both leave the push waiting for another try, and the outage is
// logged once, when it begins, never as a push that failed for good.
TEST_F(ActualizarReservaChannelTest, AFailedPushLeavesTheUpdateDone) {
    // The token request answers with garbage; the update must still return true with the usual
    // error text.
    fake.Fail("acquire_token", FakeChannelManager::Failure::kGarbage);
    EXPECT_EQ(Actualizar(Sin201()), std::make_pair(true, std::string("del cliente")));
    EXPECT_EQ(Habitaciones().find("201"), std::string::npos);
    // Called after each update, before the next failure mode is set.
    web.EsperarEnvios();

    fake.Fail("acquire_token", FakeChannelManager::Failure::kHttpError);
    EXPECT_EQ(Actualizar(Registro()), std::make_pair(true, std::string("del cliente")));
    EXPECT_NE(Habitaciones().find("201"), std::string::npos);
    web.EsperarEnvios();

    int caidas = 0;
    for (const auto& l : web.LogMessages()) {
        // Counts lines that begin with the outage text; no line may begin with "* Error".
        caidas += l.rfind("No se puede contactar con el channel manager: ", 0) == 0;
        EXPECT_NE(l.rfind("* Error", 0), 0u) << l;
    }
    EXPECT_EQ(caidas, 1);
}

// An update whose push cannot be journalled (the journal made read-only under the running
// service) is refused, saying why, and changes nothing; once the journal can be written it
// goes through and is pushed.
TEST_F(ActualizarReservaChannelTest, AnUpdateWhosePushCannotBeJournalledChangesNothing) {
    auto inmutable =
        std::make_unique<FicheroInmutable>(web.data_folder() / "EnviosPendientes.txt");
    // The test needs the journal write to fail, so it is skipped where the file cannot be made
    // immutable.
    if (!inmutable->Fijado()) GTEST_SKIP() << "this file system cannot make a file immutable";
    const std::string antes = Instantanea();
    const auto [hecha, error] = Actualizar(Sin201());
    EXPECT_FALSE(hecha);
    EXPECT_NE(error.find("no se puede anotar el envío al channel manager"), std::string::npos)
        << error;
    EXPECT_EQ(Instantanea(), antes);
    // Releasing the immutable file lets the same update be journalled and pushed.
    inmutable.reset();
    ASSERT_TRUE(Actualizar(Sin201()).first);
    EXPECT_EQ(web.EnviosHechos(), 1);
    // 202 stays booked on the 1st, so one single is left.
    EXPECT_EQ(fake.Avail(502, "01/07/2026"), 1);
}

}  // namespace
}  // namespace vivi::test
