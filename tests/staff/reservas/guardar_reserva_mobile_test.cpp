/*
 * Drives the staff mobile save of a new reservation end to end through the fixture's web service
 * and checks the database rows, the log and the reply it leaves behind. Each test builds a record
 * with ReservaMobile and HabitacionMobile, edits the fields under test, and sends it through
 * Guardar. Guardar returns the final error text and the saved flag; a successful save leaves the
 * error as "previo". Tests that loop over cases delete the rows they added above the sample's
 * reservations 1 and 2, so each case sees the same occupancy and the same next number. The channel
 * fixture adds a fake channel manager, so the tests can check whether a save sends availability to
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "staff/marco/marco_mobile.h"
#include "staff/reservas/reserva_mobile_util.h"
#include "staff/staff_test_util.h"
#include "support/fichero_inmutable.h"
#include "support/fake_channel_manager.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"

namespace vivi::test {
namespace {

// The exact text every room-occupancy refusal must produce, both as the returned error and as the
// last log line; it is compared whole, so any change to the message wording must be made here too.
constexpr std::string_view kNoDisponible =
    "Error guardando reserva: alguna habitación no está disponible en estos momentos.";

using GuardarReservaMobileTest = ReservaMobileTest;

// The sample holds reservations 1 and 2 and booking sources 1 to 3; today is 5 March 2025.
TEST_F(GuardarReservaMobileTest, SavesHeaderRoomsAndDepositsUnderANewNumber) {
    // The default record is room 101 for 10 to 12 June 2026, with no customer or agency ("0") and
    // the holder given inline.
    http::Json datos = ReservaMobile();
    // A comma decimal: the check below expects it stored as 50.5.
    datos["DEPOSITO"] = "50,5";
    // The amounts, the payment methods and the dates are given in mixed forms (text and numbers, a
    // date with a time) to show each form is accepted and normalised.
    datos["DEPOSITOS"] = {{{"FECHA", "2025-03-05"}, {"FORMAPAGO_", "2"}, {"IMPORTE", "30.5"}},
                          {{"FECHA", "2025-03-06T10:00:00"}, {"FORMAPAGO_", 99}, {"IMPORTE", 20}}};
    // No reservation exists yet beyond the sample's two, so this save must draw number 3.
    const auto [error, guardada] = Guardar(datos);
    EXPECT_TRUE(guardada);
    // Success leaves the caller's error argument untouched, so the default "previo" comes back.
    EXPECT_EQ(error, "previo");

    // The locator ends in the new number 3, zero-padded after today's date.
    EXPECT_EQ(Texto("SELECT LOCALIZADOR_ FROM RESERVA_VESTORA WHERE RESERVA_ = 3"),
              "R202503050000003");
    // The five one-letter flags are concatenated in column order: TIPORESERVA R, CONFIRMADA S,
    // POSIBLE N, FORZAR_CUPO N, PROPAGARCAMBIOS S.
    EXPECT_EQ(Texto("SELECT NOMBRECLIENTE || '|' || TELEFONO || '|' || EMAIL || '|' || "
                    "TIPORESERVA || CONFIRMADA || POSIBLE || FORZAR_CUPO || PROPAGARCAMBIOS "
                    "FROM RESERVA_VESTORA WHERE RESERVA_ = 3"),
              "Ana Ruiz|611000111|ana@example.com|RSNNS");
    // 10 to 12 June is two nights.
    EXPECT_EQ(web.Scalar("SELECT NDIAS FROM RESERVA_VESTORA WHERE RESERVA_ = 3"), 2);
    // CLIENTE_ and AGENCIA_ sent as "0" are stored as NULL, and FECHARESERVA is the test's today,
    // not the stay's arrival.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM RESERVA_VESTORA WHERE RESERVA_ = 3 AND "
                         "CLIENTE_ IS NULL AND AGENCIA_ IS NULL AND DEPOSITO = 50.5 AND "
                         "FECHARESERVA = '2025-03-05' AND FORMAPAGO_DEPOSITO IS NULL"),
              1);
    // The booking source is created under the first free code.
    EXPECT_EQ(Texto("SELECT DESCRIPCION FROM PROCEDENCIA WHERE PROCEDENCIA_ = 4"),
              "Vestora Mobile");
    // The new reservation points at the booking source just created.
    EXPECT_EQ(web.Scalar("SELECT PROCEDENCIA_ FROM RESERVA_VESTORA WHERE RESERVA_ = 3"), 4);
    // The room line copies the header's nights and the room's price and adults; FACTURADA N and
    // HAB_OCUPADA R are the values a new line gets.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = 3 AND "
                         "HABITACION_ = '101' AND NDIAS = 2 AND FACTURADA = 'N' AND "
                         "HAB_OCUPADA = 'R' AND PRECIO = 80 AND NUMADULTOS = 2"),
              1);
    // A payment method that names none is stored as NULL; a date with a time is its date.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DEPOSITO WHERE RESERVA_ = 3 AND "
                         "((FORMAPAGO_ = 2 AND IMPORTE = 30.5 AND FECHA = '2025-03-05') OR "
                         "(FORMAPAGO_ IS NULL AND IMPORTE = 20 AND FECHA = '2025-03-06'))"),
              2);
    // Both the header and each room line log their own success message.
    const auto log = web.LogMessages();
    EXPECT_TRUE(Contiene(log, "Reserva 3 añadida correctamente a Vestora."));
    EXPECT_TRUE(Contiene(log, "Habitación 101 para la reserva 3 añadida correctamente a Vestora."));

    // The second save reuses the booking source and draws the next number.
    const auto [error2, guardada2] = Guardar(ReservaMobile("2026-06-12", "2026-06-14"));
    // On failure the returned error is streamed so the test report shows why.
    EXPECT_TRUE(guardada2) << error2;
    // No new source row: the count stays at the sample's three plus the one made by the first
    // save.
    EXPECT_EQ(web.Scalar("SELECT PROCEDENCIA_ FROM RESERVA_VESTORA WHERE RESERVA_ = 4"), 4);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM PROCEDENCIA"), 4);
}

// Reservation 1 holds room 101 from 10 to 12 May 2026; reservation 2 (cancelled) holds 102.
TEST_F(GuardarReservaMobileTest, RoomsMustBeFreeForEveryNight) {
    // One case per candidate stay of a single-room record, with whether the room should be free.
    struct Caso {
        const char* habitacion;
        const char* entrada;
        const char* salida;
        bool libre;
    };
    // Stays are half-open by night: the departure day is not occupied, so touching reservation 1
    // at either end is allowed, while sharing night 11 May is not.
    const std::vector<Caso> casos = {
        {"101", "2026-05-12", "2026-05-14", true},  // arrives the day the stay leaves
        {"101", "2026-05-08", "2026-05-10", true},  // leaves the day the stay arrives
        {"101", "2026-05-11", "2026-05-13", false},
        {"101", "2026-05-09", "2026-05-13", false},  // covers the whole stay
        {"102", "2026-05-10", "2026-05-14", true},   // the stay there is cancelled
    };
    for (const Caso& c : casos) {
        // Labels failures with the room and arrival of the case.
        SCOPED_TRACE(std::string(c.habitacion) + " " + c.entrada);
        http::Json datos = ReservaMobile(c.entrada, c.salida);
        datos["HABITACIONES"][0]["HABITACION_"] = c.habitacion;
        // Counts are taken per case because earlier free cases leave source 4 behind, so the
        // expected totals differ between iterations.
        const long long antes = Reservas();
        const long long procedencias = web.Scalar("SELECT COUNT(*) FROM PROCEDENCIA");
        const auto [error, guardada] = Guardar(datos);
        EXPECT_EQ(guardada, c.libre);
        if (c.libre) {
            // Only header and room rows above the sample are removed; the source row stays, which
            // is why the source count is taken before each save.
            web.Exec(
                "DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_ > 2;"
                "DELETE FROM RESERVA_VESTORA WHERE RESERVA_ > 2;");
        } else {
            EXPECT_EQ(error, kNoDisponible);
            EXPECT_EQ(web.LogMessages().back(), kNoDisponible);
            // A refused save adds no header.
            EXPECT_EQ(Reservas(), antes);
            // The booking source is not created when the room check refuses the save.
            EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM PROCEDENCIA"), procedencias);
        }
    }
}

// Each room line is checked over its own dates, not the header's, and the lines of one record are
// also checked against each other.
TEST_F(GuardarReservaMobileTest, RoomsOfOneRecordAreCheckedOnTheNightsTheyTake) {
    struct Caso {
        const char* nombre;
        std::vector<http::Json> habitaciones;
        bool libre;
    };
    // The "same room" cases use room 104, which the sample never books, so only the two lines of
    // the record can clash: they share night 13 May in the first case and none in the second.
    const std::vector<Caso> casos = {
        // Inside the header's stay (12-14 May): tested over the header's nights.
        {"inside", {HabitacionMobile("101", "2026-05-12", "2026-05-13")}, true},
        // Its own stay begins before the header's and meets reservation 1.
        {"beyond", {HabitacionMobile("101", "2026-05-11", "2026-05-14")}, false},
        {"same room twice",
         {HabitacionMobile("104", "2026-05-12", "2026-05-14"),
          HabitacionMobile("104", "2026-05-13", "2026-05-14")},
         false},
        {"same room one stay after the other",
         {HabitacionMobile("104", "2026-05-12", "2026-05-13"),
          HabitacionMobile("104", "2026-05-13", "2026-05-14")},
         true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        http::Json datos = ReservaMobile("2026-05-12", "2026-05-14");
        // Replaces the header's default room with the case's lines while the header keeps 12 to 14
        // May.
        datos["HABITACIONES"] = c.habitaciones;
        const auto [error, guardada] = Guardar(datos);
        EXPECT_EQ(guardada, c.libre) << error;
        if (!c.libre) {
            EXPECT_EQ(error, kNoDisponible);
        }
        // Cleanup runs after every case, whatever its outcome, since free cases add rows.
        web.Exec(
            "DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_ > 2;"
            "DELETE FROM RESERVA_VESTORA WHERE RESERVA_ > 2;");
    }
}

// The booking engine's provisional lines hold rooms of their type, night by night: a save
// that would leave more lines of a type on a night than its rooms is refused. The suite
// (SUI) is one room, the doubles (DOB) four.
TEST_F(GuardarReservaMobileTest, TheWebsProvisionalLinesTakeRoomsOfTheirType) {
    // Two provisional web reservations of doubles, one per night (1 and 2 September), leaving one
    // double free each night as the case names state.
    const std::string dobles = ProvisionalesWeb(20, "DOB", 3, "2026-09-01", "2026-09-02") +
                               ProvisionalesWeb(21, "DOB", 3, "2026-09-02", "2026-09-03");
    struct Caso {
        const char* nombre;
        std::string provisionales;
        std::vector<http::Json> habitaciones;
        bool libre;
    };
    // The suite cases show a provisional line blocks only its own nights and stops blocking once
    // its provisional reservation is cancelled; the double cases show the count per type is what
    // is checked.
    const std::vector<Caso> casos = {
        {"the suite the web has sold",
         ProvisionalesWeb(20, "SUI", 1, "2026-09-01", "2026-09-03"),
         {HabitacionMobile("301", "2026-09-01", "2026-09-03")},
         false},
        {"the suite from the day the web's guest leaves",
         ProvisionalesWeb(20, "SUI", 1, "2026-09-01", "2026-09-03"),
         {HabitacionMobile("301", "2026-09-03", "2026-09-05")},
         true},
        {"the suite of a cancelled web reservation",
         ProvisionalesWeb(20, "SUI", 1, "2026-09-01", "2026-09-03") +
             "UPDATE RESERVA_PROVISIONAL SET ANULADA = 'S' WHERE RESERVAPROV_ = 20;",
         {HabitacionMobile("301", "2026-09-01", "2026-09-03")},
         true},
        {"the one double left each night",
         dobles,
         {HabitacionMobile("101", "2026-09-01", "2026-09-03")},
         true},
        {"two doubles where one is left",
         dobles,
         {HabitacionMobile("101", "2026-09-01", "2026-09-03"),
          HabitacionMobile("102", "2026-09-01", "2026-09-03")},
         false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case loads its own provisional lines before saving.
        web.Exec(c.provisionales);
        // The header's stay is taken from the first room so the header always spans the case's
        // nights.
        http::Json datos = ReservaMobile(c.habitaciones[0]["FECHA_ENTRADA"].get<std::string>(),
                                         c.habitaciones[0]["FECHA_SALIDA"].get<std::string>());
        datos["HABITACIONES"] = c.habitaciones;
        const auto [error, guardada] = Guardar(datos);
        EXPECT_EQ(guardada, c.libre) << error;
        if (!c.libre) {
            EXPECT_EQ(error, kNoDisponible);
            // A refusal leaves only the sample's two reservations.
            EXPECT_EQ(Reservas(), 2);
        }
        // Removes both the saved rows and the provisional reservations from number 20 on, so the
        // next case starts from the sample's occupancy.
        web.Exec(
            "DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_ > 2;"
            "DELETE FROM RESERVA_VESTORA WHERE RESERVA_ > 2;"
            "DELETE FROM DETALLERESERVA_PROVISIONAL WHERE RESERVAPROV_ >= 20;"
            "DELETE FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_ >= 20;");
    }
}

TEST_F(GuardarReservaMobileTest, HolderFromCustomerOrFromTheRecord) {
    struct Caso {
        http::Json cliente;
        // Expected holder columns joined with bars, as selected below.
        const char* titular;  // NOMBRECLIENTE|TELEFONO|EMAIL
        long long columna;    // CLIENTE_, -1 for NULL
    };
    // "0" and 0 mean no customer: the holder comes from the record and CLIENTE_ stays NULL. Any
    // other value is looked up; "00" is not the text "0", so it is looked up as customer 0, which
    // is not found, and the stored name is two spaces with empty phone and email.
    const std::vector<Caso> casos = {
        {"0", "Ana Ruiz|611000111|ana@example.com", -1},
        {0, "Ana Ruiz|611000111|ana@example.com", -1},
        {"1", "José Ángel Núñez Ibáñez|600000001|jose.nunez@example.com", 1},
        {4, "Jean-François Müller |+33600000004|jf.muller@example.fr", 4},
        {"00", "  ||", -1},  // customer 0: looked up, not found
    };
    // Headers are not deleted between cases, so the numbers run 3, 4, 5 and on.
    int numero = 3;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.cliente.dump());
        http::Json datos = ReservaMobile("2026-07-01", "2026-07-02");
        datos["CLIENTE_"] = c.cliente;
        // With a customer the record's TITULAR is not read, so removing it proves the holder comes
        // from the customer row.
        if (c.cliente != "0" && c.cliente != 0) datos.erase("TITULAR");  // not read then
        ASSERT_TRUE(Guardar(datos).second);
        const std::string donde =
            " FROM RESERVA_VESTORA WHERE RESERVA_ = " + std::to_string(numero);
        EXPECT_EQ(Texto("SELECT NOMBRECLIENTE || '|' || TELEFONO || '|' || EMAIL" + donde),
                  c.titular);
        EXPECT_EQ(web.Scalar("SELECT COALESCE(CLIENTE_, -1)" + donde), c.columna);
        ++numero;
        // Only room lines are removed, so room 101 is free again on the same dates for the next
        // case while the headers stay.
        web.Exec("DELETE FROM DETALLERESERVA_VESTORA;");
    }
}

// Checks PROPAGARCAMBIOS and the per-day price rows written for a room priced by day.
TEST_F(GuardarReservaMobileTest, PropagationAndPricesByDay) {
    http::Json datos = ReservaMobile("2026-06-10", "2026-06-13");
    http::Json por_dia = HabitacionMobile("101", "2026-06-10", "2026-06-13");
    // A zero whole price makes this room priced by day; room 102 keeps its whole price of 80 and
    // gets no per-day rows.
    por_dia["PRECIO"] = 0;
    // Prices mix a comma decimal, text and numbers; the duplicate day keeps its last price.
    por_dia["PRECIOS_DIA"] = {{{"DIA", "2026-06-10"}, {"PRECIO", "70"}},
                              {{"DIA", "2026-06-11"}, {"PRECIO", "75,5"}},
                              {{"DIA", "2026-06-12"}, {"PRECIO", 90}},
                              {{"DIA", "2026-06-12"}, {"PRECIO", 95}}};  // the last one stays
    http::Json entera = HabitacionMobile("102", "2026-06-10", "2026-06-13");
    entera["PRECIOS_DIA"] = por_dia["PRECIOS_DIA"];  // priced whole: not written
    datos["HABITACIONES"] = {por_dia, entera};
    ASSERT_TRUE(Guardar(datos).second);
    EXPECT_EQ(Texto("SELECT PROPAGARCAMBIOS FROM RESERVA_VESTORA WHERE RESERVA_ = 3"), "S");
    // Three nights, 10 to 12 June, give three rows; the duplicate day does not add a fourth.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM PD_DETALLE_RES WHERE RESERVA_ = 3 AND "
                         "HABITACION_ = '101'"),
              3);
    // 70 + 75.5 + 95 = 240.5, doubled to 481 so the half unit compares as a whole number; keeping
    // 90 instead would give 471.
    EXPECT_EQ(web.Scalar("SELECT SUM(PRECIO) * 2 FROM PD_DETALLE_RES WHERE RESERVA_ = 3"), 481);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM PD_DETALLE_RES WHERE HABITACION_ = '102'"), 0);

    // One room leaving a day early.
    http::Json corta = ReservaMobile("2026-06-20", "2026-06-23");
    corta["HABITACIONES"].push_back(HabitacionMobile("102", "2026-06-20", "2026-06-22"));
    ASSERT_TRUE(Guardar(corta).second);
    // With both rooms matching the header's stay the flag was S; with room 102 leaving on 22 June
    // it is N.
    EXPECT_EQ(Texto("SELECT PROPAGARCAMBIOS FROM RESERVA_VESTORA WHERE RESERVA_ = 4"), "N");
}

// Each case spoils one part of an otherwise valid record and checks that the error names the
// stage: validation before the insert is prefixed "Error guardando reserva", failures during the
// insert "Error insertando la reserva en Vestora".
TEST_F(GuardarReservaMobileTest, FailuresLeaveNothingAndSayWhere) {
    struct Caso {
        const char* nombre;
        void (*cambiar)(http::Json&);
        const char* error;
    };
    // "2026-02-30" does not exist, "12,5.0" has two separators, and "uno" is not an integer; the
    // second-room case shows a room's keys are read during the insert, after the first room.
    const std::vector<Caso> casos = {
        {"no rooms", [](http::Json& d) { d["HABITACIONES"] = http::Json::array(); },
         "Error guardando reserva: la reserva no tiene habitaciones."},
        {"rooms not a list", [](http::Json& d) { d["HABITACIONES"] = "101"; },
         "Error guardando reserva: formato de reserva no válido: HABITACIONES no es una lista"},
        {"no holder", [](http::Json& d) { d.erase("TITULAR"); },
         "Error guardando reserva: falta el campo TITULAR en la reserva"},
        {"impossible date", [](http::Json& d) { d["FECHAIN"] = "2026-02-30"; },
         "Error guardando reserva: Invalid argument to date encode"},
        {"bad amount", [](http::Json& d) { d["DTO_ESTANCIA"] = "12,5.0"; },
         "Error insertando la reserva en Vestora: '12,5.0' is not a valid floating point value"},
        {"bad integer", [](http::Json& d) { d["AGENCIA_"] = "uno"; },
         "Error insertando la reserva en Vestora: 'uno' is not a valid integer value"},
        {"missing key of the second room",
         [](http::Json& d) {
             d["HABITACIONES"].push_back(HabitacionMobile("102", "2026-06-10", "2026-06-12"));
             d["HABITACIONES"][1].erase("REGIMEN_");
         },
         "Error insertando la reserva en Vestora: falta el campo REGIMEN_ en la reserva"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        http::Json datos = ReservaMobile();
        // A deposit is added to every case so the check below can show it is not stored either.
        datos["DEPOSITOS"] = {{{"FECHA", "2025-03-05"}, {"FORMAPAGO_", "1"}, {"IMPORTE", "10"}}};
        c.cambiar(datos);
        const auto [error, guardada] = Guardar(datos);
        EXPECT_FALSE(guardada);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(web.LogMessages().back(), c.error);
        EXPECT_EQ(Reservas(), 2);
        // The sample already holds one deposit; the case's deposit must not be added.
        EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DEPOSITO"), 1);
        // The booking source created during the save is undone with the rest.
        EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM PROCEDENCIA"), 3);
    }
}

// A line that does not leave after it arrives would store negative nights and take no
// night in the check of booked rooms, so it could sit on a booked room.
TEST_F(GuardarReservaMobileTest, RoomWhoseDepartureIsNotAfterItsArrivalIsRefused) {
    // Each case gives a room whose departure equals or precedes its arrival; the message shows
    // both dates as dd/mm/yyyy and names the room.
    struct Caso {
        const char* nombre;
        std::vector<http::Json> habitaciones;
        const char* error;
    };
    const std::vector<Caso> casos = {
        {"departure before arrival on a booked room",
         {HabitacionMobile("101", "2026-05-12", "2026-05-10")},
         "Error guardando reserva: La fecha de salida 10/05/2026 no es posterior a la de "
         "entrada 12/05/2026 en la habitación 101"},
        {"departure on the arrival day",
         {HabitacionMobile("102", "2026-06-10", "2026-06-10")},
         "Error guardando reserva: La fecha de salida 10/06/2026 no es posterior a la de "
         "entrada 10/06/2026 en la habitación 102"},
        {"second room only",
         {HabitacionMobile("101", "2026-06-10", "2026-06-12"),
          HabitacionMobile("102", "2026-06-12", "2026-06-11")},
         "Error guardando reserva: La fecha de salida 11/06/2026 no es posterior a la de "
         "entrada 12/06/2026 en la habitación 102"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        http::Json datos = ReservaMobile();
        datos["HABITACIONES"] = c.habitaciones;
        const auto [error, guardada] = Guardar(datos);
        EXPECT_FALSE(guardada);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(web.LogMessages().back(), c.error);
        EXPECT_EQ(Reservas(), 2);
        // No room line of any new number remains.
        EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_VESTORA WHERE RESERVA_ > 2"), 0);
        EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM PROCEDENCIA"), 3);
    }
}

// A NUL (\u0000) anywhere in the record would cut its text short wherever it is read; the
// save is refused before it runs, quoting the record with the NUL shown.
TEST_F(GuardarReservaMobileTest, NulInTheRecordIsRefusedBeforeTheSaveRuns) {
    // The NUL lies inside the holder's name, eight bytes with the NUL in the middle.
    http::Json datos = ReservaMobile();
    datos["TITULAR"] = std::string("Ana\0Ruiz", 8);
    // Called directly rather than through Guardar, because this request fails with status 500 and
    // Guardar expects 200.
    const WebReply r = web.MobileConError("GuardarReservaMobile", {datos.dump()});
    EXPECT_EQ(r.status, 500);
    const std::string texto = r.json.value("error", "");
    // The quoted record is cut short with an ellipsis; the test checks only its start and its end.
    EXPECT_TRUE(texto.starts_with("'{\"CLIENTE_\":\"0\",")) << texto;
    EXPECT_TRUE(texto.ends_with("...' is not a valid JSON value")) << texto;
    EXPECT_EQ(Reservas(), 2);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM PROCEDENCIA"), 3);
}

// The second room's regime is too long for its column, so the database rejects its insert after
// the header and the first room went in.
TEST_F(GuardarReservaMobileTest, DatabaseFailureOnTheSecondRoomUndoesEverything) {
    http::Json datos = ReservaMobile();
    datos["DEPOSITOS"] = {{{"FECHA", "2025-03-05"}, {"FORMAPAGO_", "1"}, {"IMPORTE", "10"}}};
    http::Json segunda = HabitacionMobile("102", "2026-06-10", "2026-06-12");
    segunda["REGIMEN_"] = "REGIMEN MUY LARGO";  // longer than the column
    datos["HABITACIONES"].push_back(segunda);
    const auto [error, guardada] = Guardar(datos);
    EXPECT_FALSE(guardada);
    // rfind from position 0 is a prefix check.
    EXPECT_EQ(error.rfind("Error insertando la reserva en Vestora: ", 0), 0u) << error;
    // The first room was logged as added before the failure, yet the checks below find nothing of
    // reservation 3: the header, room lines, deposit and source are all undone.
    EXPECT_TRUE(Contiene(web.LogMessages(),
                         "Habitación 101 para la reserva 3 añadida correctamente a Vestora."));
    EXPECT_EQ(Reservas(), 2);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = 3"), 0);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DEPOSITO WHERE RESERVA_ = 3"), 0);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM PROCEDENCIA"), 3);
}

TEST_F(GuardarReservaMobileTest, SessionWithoutLoginIsRefusedBeforeTheDatabase) {
    // A fresh session that never logged in.
    web.NewSession();
    const auto [error, guardada] = Guardar(ReservaMobile());
    EXPECT_FALSE(guardada);
    EXPECT_EQ(error, std::string(staff::kUsuarioNoValido));
    // Here the log holds the bare text, without the "Error guardando reserva" prefix that the
    // changed-password case below expects.
    EXPECT_EQ(web.LogMessages().back(), error);
    EXPECT_EQ(Reservas(), 2);
}

// A new reservation needs the add right (bit 4) of PRESERVAS, checked again at each save.
TEST_F(GuardarReservaMobileTest, AddRightIsBitFourOfPRESERVAS) {
    struct Caso {
        int valor;
        bool concedido;
    };
    // Only the bit of value 4 matters: 4 and 15 (8+4+2+1) have it, 0 and 11 (8+2+1) do not.
    const std::vector<Caso> casos = {{4, true}, {15, true}, {0, false}, {11, false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        // The right is changed between saves of the same session, showing it is read again on
        // every save.
        web.SetPermiso("recepcion", "PRESERVAS", c.valor);
        const int antes = static_cast<int>(Reservas());
        const auto [error, guardada] = Guardar(ReservaMobile());
        EXPECT_EQ(guardada, c.concedido) << error;
        if (c.concedido) {
            EXPECT_EQ(Reservas(), antes + 1);
            // Granted saves delete the new source as well, so every case starts from the sample's
            // three sources.
            web.Exec("DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_ > 2;"
                     "DELETE FROM RESERVA_VESTORA WHERE RESERVA_ > 2;"
                     "DELETE FROM PROCEDENCIA WHERE PROCEDENCIA_ > 3;");
            continue;
        }
        // The reply holds the bare text while the log adds the save prefix.
        EXPECT_EQ(error, "No tiene permiso para guardar nuevas reservas.");
        EXPECT_EQ(web.LogMessages().back(),
                  "Error guardando reserva: No tiene permiso para guardar nuevas reservas.");
        EXPECT_EQ(Reservas(), 2);
        EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM PROCEDENCIA"), 3);
    }
}

TEST_F(GuardarReservaMobileTest, ChangedPasswordEndsWithTheExpiredSessionText) {
    // The session stays logged in, but its stored password no longer matches, so the save is
    // refused as an invalid user.
    web.SetPassword("recepcion", "otra");
    const auto [error, guardada] = Guardar(ReservaMobile());
    EXPECT_FALSE(guardada);
    EXPECT_EQ(error, std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(web.LogMessages().back(),
              "Error guardando reserva: " + std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(Reservas(), 2);
}

// Two staff sessions save at the same moment.
TEST_F(GuardarReservaMobileTest, TwoSavesNeverShareARoomNightOrANumber) {
    struct Caso {
        const char* nombre;
        const char* otra_habitacion;
        int guardadas;
    };
    // The expected number of saved reservations per case.
    const std::vector<Caso> casos = {{"one room", "101", 1}, {"two rooms", "102", 2}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Four rounds make the race likely to interleave in more than one way.
        for (int ronda = 0; ronda < 4; ++ronda) {
            std::vector<std::string> sesiones(2);
            for (auto& s : sesiones) {
                // Each session logs in on its own; Result(1) equal to 0 is the successful login.
                ASSERT_EQ(web.CallIn(s, "LoginBDString",
                                     {std::string(StaffFixture::kHotel), "", "recepcion",
                                      "Recepción1", ""},
                                     StaffFixture::kUsuarioApp)
                              .Result(1),
                          0);
            }
            http::Json a = ReservaMobile();
            http::Json b = ReservaMobile();
            // Room 101 makes both records compete; room 102 leaves them independent.
            b["HABITACIONES"][0]["HABITACION_"] = c.otra_habitacion;
            // Each thread writes only its own element, and both are joined before the replies are
            // read.
            std::vector<WebReply> r(2);
            std::thread ta([&] {
                r[0] = web.CallIn(sesiones[0], "GuardarReservaMobile", {a.dump(), ""},
                                  StaffFixture::kUsuarioApp);
            });
            std::thread tb([&] {
                r[1] = web.CallIn(sesiones[1], "GuardarReservaMobile", {b.dump(), ""},
                                  StaffFixture::kUsuarioApp);
            });
            ta.join();
            tb.join();
            int guardadas = 0;
            for (const WebReply& x : r) {
                ASSERT_EQ(x.status, 200) << x.body;
                guardadas += x.Result(1).get<bool>() ? 1 : 0;
                if (!x.Result(1).get<bool>()) {
                    // The losing save is refused with the ordinary occupancy message.
                    EXPECT_EQ(x.Result(0), kNoDisponible);
                }
            }
            EXPECT_EQ(guardadas, c.guardadas);
            EXPECT_EQ(Reservas(), 2 + c.guardadas);
            // Even when both saves succeed only one source row is created, so the two did not each
            // create it.
            EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM PROCEDENCIA"), 4);
            // Resets the rows between rounds, including the source, so every round starts from the
            // sample.
            web.Exec(
                "DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_ > 2;"
                "DELETE FROM RESERVA_VESTORA WHERE RESERVA_ > 2;"
                "DELETE FROM PROCEDENCIA WHERE PROCEDENCIA_ > 3;");
        }
    }
}

// The hotel works with the fake channel manager (DOB is its room 501).
class GuardarReservaChannelTest : public ReservaMobileTest {
  protected:
    // Points the hotel's channel settings at the fake server and disables certificate checks,
    // since the fake uses a test certificate; it starts with 9 doubles on 10 and 11 June, the
    // default record's two nights.
    void SetUp() override {
        ReservaMobileTest::SetUp();
        web.Exec(
            "UPDATE CM_CHANNEL SET USR_HOTEL = 'hotel', PASS_HOTEL = 'secreto', "
            "KEY_RIZURU = 'clave', URL = '" +
            fake.Url("/token") + "';");
        web.SetIni("ChannelManager", "Host", fake.host());
        web.SetIni("ChannelManager", "VerifyCertificate", "0");
        fake.SetAvail(501, "10/06/2026", 9);
        fake.SetAvail(501, "11/06/2026", 9);
    }
    // Declaration order is construction order: the certificate is written into the temporary
    // folder, and the fake is built from the certificate.
    TempDir dir;
    TestCert cert = MakeTestCert(dir.path() / "cert");
    FakeChannelManager fake{cert};
};

// A save is pushed only with the ChannelManager option set to "1" and TIPO_RECEPCION 0 or 1; a
// reception type of 2, the option "0" or no option row sends nothing.
TEST_F(GuardarReservaChannelTest, PushedOnlyWhenTheHotelWorksWithTheChannel) {
    struct Caso {
        const char* opcion;  // CONFIG ChannelManager, nullptr: no row
        int tipo_recepcion;
        bool empuja;
    };
    const std::vector<Caso> casos = {
        {"1", 0, true}, {"1", 1, true}, {"1", 2, false}, {"0", 0, false}, {nullptr, 0, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.opcion ? c.opcion : "none") + "/" +
                     std::to_string(c.tipo_recepcion));
        // Each case starts with no option row and its own reception type.
        web.Exec(
            "DELETE FROM CONFIG WHERE OPTIONNAME = 'ChannelManager';"
            "UPDATE CM_CHANNEL SET TIPO_RECEPCION = " +
            std::to_string(c.tipo_recepcion) + ";");
        if (c.opcion) {
            web.Exec(
                "INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE) VALUES "
                "('ChannelManager', 'ChannelManager', '" +
                std::string(c.opcion) + "');");
        }
        // Restores the offered doubles, since an earlier pushing case lowered them.
        fake.SetAvail(501, "10/06/2026", 9);
        // Only requests after this count belong to this case's save.
        const size_t antes = fake.Requests().size();
        ASSERT_TRUE(Guardar(ReservaMobile()).second);
        // The push runs after the reply, so the test waits for it before checking the fake.
        web.EsperarEnvios();
        const auto metodos = fake.Methods();
        EXPECT_EQ(fake.Requests().size() > antes, c.empuja);
        if (c.empuja) {
            // Looks for the availability update only among this case's requests.
            EXPECT_NE(std::find(metodos.begin() + antes, metodos.end(), "update_avail"),
                      metodos.end());
            // The channel offered more doubles than the hotel had left: lowered.
            EXPECT_LT(fake.Avail(501, "10/06/2026").value_or(9), 9);
        }
        web.Exec(
            "DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_ > 2;"
            "DELETE FROM RESERVA_VESTORA WHERE RESERVA_ > 2;");
    }
}

// Unreachable (status 500) or answering garbage, the channel manager never fails the save:
// either way it has not answered, so the push waits for another try and the log says the
// outage began, never that the push failed for good.
TEST_F(GuardarReservaChannelTest, UnreachableChannelDoesNotFailTheSave) {
    // Enables the channel for both cases.
    web.Exec("UPDATE CONFIG SET OPTIONVALUE = '1' WHERE OPTIONNAME = 'ChannelManager';");
    struct Caso {
        FakeChannelManager::Failure fallo;
        const char* entrada;
        const char* salida;
    };
    // The second case uses other dates so its room is free of the first case's reservation.
    const Caso casos[] = {
        {FakeChannelManager::Failure::kGarbage, "2026-06-10", "2026-06-12"},
        {FakeChannelManager::Failure::kHttpError, "2026-06-20", "2026-06-22"},
    };
    int reservas = 2;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.entrada);
        // Token requests fail, so no push can proceed.
        fake.Fail("acquire_token", c.fallo);
        const auto [error, guardada] = Guardar(ReservaMobile(c.entrada, c.salida));
        EXPECT_TRUE(guardada);
        // The save succeeds untouched by the channel failure.
        EXPECT_EQ(error, "previo");
        EXPECT_EQ(Reservas(), ++reservas);
        web.EsperarEnvios();
    }
    // Across both failures, exactly one line reports that contact was lost, and no line reports an
    // availability check error.
    int caidas = 0;
    for (const auto& l : web.LogMessages()) {
        caidas += l.rfind("No se puede contactar con el channel manager: ", 0) == 0;
        EXPECT_NE(l.rfind("* Error al comprobar la disponibilidad", 0), 0u) << l;
    }
    EXPECT_EQ(caidas, 1);
}

// A save whose push cannot be journalled (the journal made read-only under the running
// service) is refused, saying why, and stores nothing: its push would not outlive a
// restart. Once the journal can be written, the save goes through and is pushed.
TEST_F(GuardarReservaChannelTest, ASaveWhosePushCannotBeJournalledIsRefusedAndStoresNothing) {
    // Enables the channel so the save must record a pending push.
    web.Exec("UPDATE CONFIG SET OPTIONVALUE = '1' WHERE OPTIONNAME = 'ChannelManager';");
    // Makes the pending-push file unwritable for as long as this object lives.
    auto inmutable =
        std::make_unique<FicheroInmutable>(web.data_folder() / "EnviosPendientes.txt");
    // Skips where the file system cannot enforce this.
    if (!inmutable->Fijado()) GTEST_SKIP() << "this file system cannot make a file immutable";
    const auto [error, guardada] = Guardar(ReservaMobile());
    EXPECT_FALSE(guardada);
    EXPECT_TRUE(error.starts_with("Error insertando la reserva en Vestora: no se puede anotar el "
                                  "envío al channel manager"))
        << error;
    // The refused save leaves no header and no room line.
    EXPECT_EQ(Reservas(), 2);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_VESTORA WHERE RESERVA_ > 2"), 0);
    // Releasing the object makes the file writable again, so the same record now saves as number
    // 3.
    inmutable.reset();
    ASSERT_TRUE(Guardar(ReservaMobile()).second);
    EXPECT_EQ(Reservas(), 3);
    web.EsperarEnvios();
    // The push after the successful save lowers the doubles offered for 10 June below the fake's
    // 9.
    EXPECT_LT(fake.Avail(501, "10/06/2026").value_or(9), 9);
}

}  // namespace
}  // namespace vivi::test
