/*
 * Drives the ModificarReserva and AnularReserva web methods against the sample hotel, with the
 * clock fixed to 1 May 2026. A refused modification is checked by comparing a snapshot of the four
 * reservation tables taken before and after the call, so a refusal must leave every row untouched
 * even when earlier detail lines were valid. An accepted modification answers with the locator
 * passed in the call. Cancellation tests set the clock to the cancellation day and check the fee
 * for both reservation kinds. The channel-manager fixture installs a fake before the service
 * starts and counts pushes, including when the push journal cannot be written.
 */
#include "webres/modificar/modificar_reserva.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/http/method_table.h"
#include "support/fichero_inmutable.h"
#include "support/fake_channel_manager.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"
#include "webres/guardar/reservas_web.h"
#include "webres/metodos_reservas_cliente.h"

namespace vivi {
namespace {

using test::Cab;
using test::Det;
using test::Lista;

// A std::string copy of the error reply, so it can be stored in Rechazo::respuesta and compared
// with the answers that Modificar returns.
const std::string kError(webres::kErrorModificarReserva);

// Every row of the reservation tables, column by column, in key order.
std::string Instantanea(const test::WebFixture& web) {
    // The ORDER BY keys make the text stable between calls, so two equal snapshots mean unchanged
    // rows. Customer and source tables are not part of it.
    return web.Rows({
        "SELECT * FROM RESERVA_PROVISIONAL ORDER BY RESERVAPROV_",
        "SELECT * FROM DETALLERESERVA_PROVISIONAL ORDER BY RESERVAPROV_, NUMERO_",
        "SELECT * FROM RESERVA_VESTORA ORDER BY RESERVA_",
        "SELECT * FROM DETALLERESERVA_VESTORA ORDER BY RESERVA_, HABITACION_, FECHAIN",
    });
}

// A header for a modification: no remarks after the fee.
std::string Cabecera(std::string titular = "Eva Gil") {
    // Six fields, ending at the fee. The HeaderWithRemarks case appends a seventh and is answered
    // with status 500. The deposit "75,50" is read back as 75.5 in the provisional test.
    Cab c;
    c.titular = std::move(titular);
    c.telefono = "699000111";
    c.deposito = "75,50";
    return test::Unir({c.titular, c.telefono, c.fecha, c.deposito, c.plazo, c.importe});
}

// Only room, arrival and departure differ from Det's defaults; board, prices and guest counts stay
// as Det sets them.
Det Detalle(std::string habitacion, std::string entrada, std::string salida) {
    Det d;
    d.habitacion = std::move(habitacion);
    d.entrada = std::move(entrada);
    d.salida = std::move(salida);
    return d;
}

class ModificarReservaTest : public ::testing::Test {
  protected:
    // The clock is fixed before Start, and the methods are registered and published before the
    // service starts.
    void SetUp() override {
        test::HoyUnoDeMayo();
        http::MethodTable t;
        webres::RegistrarMetodosReservasCliente(t);
        web.Publish(std::move(t));
        web.Start();
    }
    // Clears the fixed clock so that tests run afterwards see real time again.
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    // The answer, or "<status N>" for an error reply.
    std::string Modificar(int numero, const std::string& tipo, const std::string& cabecera,
                          const std::string& detalles) {
        // The arguments are number, locator "LOC-X", kind, header and details. On success the
        // answer is that same locator, which is why accepted cases expect "LOC-X".
        auto r = web.Call("ModificarReserva",
                          {std::to_string(numero), "LOC-X", tipo, cabecera, detalles});
        // Error statuses are folded into text, so one parameter table can list both kError replies
        // (status 200) and "<status 500>" failures.
        if (r.status != 200) return "<status " + std::to_string(r.status) + ">";
        return r.Result(0).get<std::string>();
    }
    std::string Texto(std::string_view sql) { return test::Texto(web, sql); }

    test::WebFixture web;
};

// One refused modification: nombre becomes the test name, and respuesta is the expected answer as
// Modificar renders it.
struct Rechazo {
    const char* nombre;
    int numero;
    const char* tipo;
    std::string cabecera;
    std::string detalles;
    std::string respuesta;
};

class ModificarReservaRechazoTest : public ModificarReservaTest,
                                    public ::testing::WithParamInterface<Rechazo> {};

// Whatever the refusal looks like, all four reservation tables must hold exactly the rows they had
// before.
TEST_P(ModificarReservaRechazoTest, LeavesEveryReservationRowAsItWas) {
    const Rechazo& c = GetParam();
    const std::string antes = Instantanea(web);
    EXPECT_EQ(Modificar(c.numero, c.tipo, c.cabecera, c.detalles), c.respuesta);
    EXPECT_EQ(Instantanea(web), antes);
}

// Refusals come in two forms: kError for requests the hotel cannot satisfy (unknown number, past
// arrival, blocked or unknown room, a room named twice, a suite wanted twice) and status 500 for
// malformed input (extra header field, bad date, zero nights). The parameter's nombre names each
// case.
INSTANTIATE_TEST_SUITE_P(
    Casos, ModificarReservaRechazoTest,
    ::testing::Values(
        // One suite, two wanted: the second must not count on the first's room.
        Rechazo{"SecondDetailCountsTheFirst", 1, "SINH", Cabecera(),
                Lista({Detalle("SUI", "2026-05-20", "2026-05-23"),
                       Detalle("SUI", "2026-05-21", "2026-05-22")}),
                kError},
        Rechazo{"EmptyDetailList", 1, "SINH", Cabecera(), "", kError},
        Rechazo{"UnknownProvisionalNumber", 99, "SINH", Cabecera(),
                Lista({Detalle("DOB", "2026-05-20", "2026-05-23")}), kError},
        Rechazo{"UnknownFirmNumber", 99, "CONH", Cabecera(),
                Lista({Detalle("102", "2026-05-20", "2026-05-23")}), kError},
        Rechazo{"HeaderWithRemarks", 1, "SINH", Cabecera() + "--Llegada tarde",
                Lista({Detalle("DOB", "2026-05-20", "2026-05-23")}), "<status 500>"},
        Rechazo{"MalformedSecondDetail", 1, "SINH", Cabecera(),
                Lista({Detalle("DOB", "2026-05-20", "2026-05-23"),
                       Detalle("DOB", "2026-05-2x", "2026-05-23")}),
                "<status 500>"},
        Rechazo{"ZeroNightsAfterASavedDetail", 1, "SINH", Cabecera(),
                Lista({Detalle("DOB", "2026-05-20", "2026-05-23"),
                       Detalle("DOB", "2026-05-20", "2026-05-20")}),
                "<status 500>"},
        Rechazo{"ArrivalInThePast", 1, "SINH", Cabecera(),
                Lista({Detalle("DOB", "2026-04-20", "2026-04-23")}), kError},
        // Room 103 is blocked on 10-12 May.
        Rechazo{"FirmNamedRoomBlocked", 1, "CONH", Cabecera(),
                Lista({Detalle("103", "2026-05-10", "2026-05-12")}), kError},
        // Not a room of the hotel, so read as a room type: none has that code.
        Rechazo{"FirmRoomTheHotelDoesNotHave", 1, "CONH", Cabecera(),
                Lista({Detalle("999", "2026-05-20", "2026-05-23")}), kError},
        Rechazo{"FirmSameNamedRoomTwice", 1, "CONH", Cabecera(),
                Lista({Detalle("104", "2026-05-20", "2026-05-22"),
                       Detalle("104", "2026-05-21", "2026-05-23")}),
                kError}),
    [](const auto& info) { return std::string(info.param.nombre); });

// An empty header is accepted with the locator as its answer, yet nothing is written.
TEST_F(ModificarReservaTest, EmptyHeaderChangesNothing) {
    const std::string antes = Instantanea(web);
    EXPECT_EQ(Modificar(1, "SINH", "", Lista({Detalle("DOB", "2026-05-20", "2026-05-23")})),
              "LOC-X");
    EXPECT_EQ(Instantanea(web), antes);
}

// Provisional 1 held one DOB line on 11-13 May. The new lines both run 11-12 May, so the header's
// stay becomes 11 to 12 May with 1 night, and the lines are renumbered 1 and 2.
TEST_F(ModificarReservaTest, ProvisionalIsRewrittenAndItsStaySetFromTheNewDetails) {
    // 11-13 May becomes two shorter lines inside it: the stay shrinks to them.
    EXPECT_EQ(Modificar(1, "SINH", Cabecera(),
                        Lista({Detalle("DOB", "2026-05-11", "2026-05-12"),
                               Detalle("IND", "2026-05-11", "2026-05-12")})),
              "LOC-X");
    // Titular, phone and deposit come from the new header. LOCALIZADOR_ is not "LOC-X", so the
    // locator passed in the call is not written to the row.
    EXPECT_EQ(Texto("SELECT TITULAR || '|' || TELEFONO || '|' || DEPOSITO || '|' || FECHAIN || "
                    "'|' || FECHAOUT || '|' || NDIAS || '|' || LOCALIZADOR_ FROM "
                    "RESERVA_PROVISIONAL WHERE RESERVAPROV_=1"),
              "Eva Gil|699000111|75.50000000000000|2026-05-11|2026-05-12|1|P202604030000001");
    // LIST over the ordered subquery yields number and type code for each line, in line order.
    EXPECT_EQ(Texto("SELECT LIST(NUMERO_ || TIPOHAB_, ',') FROM (SELECT NUMERO_, TIPOHAB_ FROM "
                    "DETALLERESERVA_PROVISIONAL WHERE RESERVAPROV_=1 ORDER BY NUMERO_)"),
              "1DOB,2IND");
}

TEST_F(ModificarReservaTest, FirmKeepsItsOwnRoomAndTakesANamedOrPickedOne) {
    // Its own room 101 on its own nights is free to it; 102 is named; IND gets a room.
    EXPECT_EQ(Modificar(1, "CONH", Cabecera(),
                        Lista({Detalle("101", "2026-05-10", "2026-05-12"),
                               Detalle("102", "2026-05-10", "2026-05-14"),
                               Detalle("IND", "2026-05-10", "2026-05-11")})),
              "LOC-X");
    // The expected list shows that the IND line was given room 202.
    EXPECT_EQ(Texto("SELECT LIST(HABITACION_, ',') FROM (SELECT HABITACION_ FROM "
                    "DETALLERESERVA_VESTORA WHERE RESERVA_=1 ORDER BY HABITACION_)"),
              "101,102,202");
    // The stay spans the earliest arrival (10 May) to the latest departure (14 May): 14 − 10 = 4
    // nights, with the header's titular as customer name.
    EXPECT_EQ(Texto("SELECT NOMBRECLIENTE || '|' || FECHAIN || '|' || FECHAOUT || '|' || NDIAS "
                    "FROM RESERVA_VESTORA WHERE RESERVA_=1"),
              "Eva Gil|2026-05-10|2026-05-14|4");
}

// The database takes "102 " for room 102: so does the modification, and the line it stores
// names the room as the hotel's room table does.
TEST_F(ModificarReservaTest, FirmNamedRoomWithATrailingBlankIsThatRoom) {
    // The named room carries a trailing blank and is still accepted.
    EXPECT_EQ(
        Modificar(1, "CONH", Cabecera(), Lista({Detalle("102 ", "2026-05-20", "2026-05-22")})),
        "LOC-X");
    // The brackets show that the stored room has no trailing blank.
    EXPECT_EQ(Texto("SELECT LIST('[' || HABITACION_ || ']', ',') FROM DETALLERESERVA_VESTORA "
                    "WHERE RESERVA_=1"),
              "[102]");
}

// The fee due by notice period: fee 25, arrival on 20 May.
struct Anulacion {
    // Case name, used as the test name.
    const char* nombre;
    // The clock is set to 18:00 on this day.
    int dia;  // of May, the day of the cancellation
    // Notice period in days; 0 means a fee is always due.
    int plazo;
    // The fee as sent, with a dot as decimal mark.
    const char* importe;
    // Arrival, possibly with a time of day.
    const char* entrada;
    // Expected reply: the text, "--", and the fee with a comma and two decimals.
    const char* respuesta;
    // Expected GASTO_ANULACION in the database.
    double gasto;
};

class AnularReservaTest : public ModificarReservaTest,
                          public ::testing::WithParamInterface<Anulacion> {};

// Reservation 1 of each kind is cancelled with the same arguments. The last argument is the same
// in every case.
TEST_P(AnularReservaTest, ChargesTheFeeWhenTheNoticeIsShort) {
    const Anulacion& c = GetParam();
    for (const char* tipo : {"SINH", "CONH"}) {
        // The clock is reset inside the loop so both kinds are cancelled at the same moment.
        clock::SetNowForTesting(ToTimePoint(EncodeDate(2026, 5, c.dia) + EncodeTime(18, 0, 0)));
        auto r = web.Call("AnularReserva",
                          {tipo, "1", std::to_string(c.plazo), c.importe, c.entrada, "2026-05-22"});
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.Result(0).get<std::string>(), c.respuesta) << tipo;
        // The table to check depends on the kind: provisional reservations are keyed by
        // RESERVAPROV_, firm ones by RESERVA_.
        const std::string tabla = std::string(tipo) == "SINH"
                                      ? "RESERVA_PROVISIONAL WHERE RESERVAPROV_=1"
                                      : "RESERVA_VESTORA WHERE RESERVA_=1";
        char dia[16];
        // ANULADA becomes 'S', and the cancellation date reads as the day alone, although the
        // clock stands at 18:00.
        std::snprintf(dia, sizeof dia, "S|2026-05-%02d", c.dia);
        EXPECT_EQ(Texto("SELECT ANULADA || '|' || FECHA_ANULACION FROM " + tabla), dia) << tipo;
        // Compared in hundredths, so that for example 25.5 is checked as 2550.
        EXPECT_EQ(web.Scalar("SELECT CAST(GASTO_ANULACION * 100 AS INTEGER) FROM " + tabla),
                  static_cast<long long>(c.gasto * 100))
            << tipo;
    }
}

// Worked cases with a 7-day notice and arrival on 20 May: cancelling on 13 May costs nothing,
// while 14 May or after arrival costs the full fee. A notice of 0 charges even on 1 May. A fee of
// "0" replies "0,00", and a fee of "25.5" is answered as "25,50".
INSTANTIATE_TEST_SUITE_P(
    Plazos, AnularReservaTest,
    ::testing::Values(
        Anulacion{"SevenDaysLeftOfSeven", 13, 7, "25", "2026-05-20", "RESERVA ANULADA--0,00", 0},
        Anulacion{"SixDaysLeftOfSeven", 14, 7, "25", "2026-05-20", "RESERVA ANULADA--25,00", 25},
        Anulacion{"AfterArrival", 21, 7, "25", "2026-05-20", "RESERVA ANULADA--25,00", 25},
        Anulacion{"NoNoticePeriod", 1, 0, "25", "2026-05-20", "RESERVA ANULADA--25,00", 25},
        Anulacion{"NoFee", 19, 7, "0", "2026-05-20", "RESERVA ANULADA--0,00", 0},
        // Seven and a half days left count as seven.
        Anulacion{"ArrivalAtNoon", 13, 7, "25.5", "2026-05-20 12:00:00", "RESERVA ANULADA--0,00",
                  0},
        Anulacion{"ArrivalAtNoonADayLater", 14, 7, "25.5", "2026-05-20 12:00:00",
                  "RESERVA ANULADA--25,50", 25.5}),
    [](const auto& info) { return std::string(info.param.nombre); });

// Number 99 exists in neither table. The empty kind is tried as well, and each call must answer
// kErrorAnularReserva and write no row.
TEST_F(ModificarReservaTest, CancellingAnUnknownReservationWritesNothing) {
    const std::string antes = Instantanea(web);
    for (const char* tipo : {"SINH", "CONH", ""}) {
        auto r = web.Call("AnularReserva", {tipo, "99", "7", "25", "2026-05-20", "2026-05-22"});
        EXPECT_EQ(r.Result(0).get<std::string>(), webres::kErrorAnularReserva) << tipo;
    }
    EXPECT_EQ(Instantanea(web), antes);
}

// The hotel works with the fake channel manager (DOB is its room 501).
class ModificarReservaChannelTest : public ModificarReservaTest,
                                    public ::testing::WithParamInterface<const char*> {
  protected:
    // The fake is installed before the base SetUp starts the service.
    void SetUp() override {
        web.UsarChannelManager(fake);
        ModificarReservaTest::SetUp();
    }

    // Members are built in this order: the directory first, then the certificate inside it, then
    // the fake that uses the certificate.
    test::TempDir dir;
    test::TestCert cert = test::MakeTestCert(dir.path() / "cert");
    test::FakeChannelManager fake{cert};
};

// Moved to 20 May, reservation 1 (provisional or firm) takes a double the channel manager
// still sells: one push of the reservation as it now stands lowers it. A modification
// that is refused pushes nothing.
TEST_P(ModificarReservaChannelTest, AMovedReservationIsPushedOnceAsItNowStands) {
    // For SINH the line names a room type (DOB); for CONH it names room 102. Both are doubles.
    const std::string tipo = GetParam();
    const std::string detalle = tipo == "SINH" ? "DOB" : "102";
    // The fake starts at 9 so the later value of 3 can be told apart from a plain decrement (9 − 1
    // = 8).
    fake.SetAvail(501, "20/05/2026", 9);
    // A modification refused for an unknown number must not push.
    EXPECT_EQ(
        Modificar(99, tipo, Cabecera(), Lista({Detalle(detalle, "2026-05-20", "2026-05-21")})),
        kError);
    EXPECT_EQ(web.EnviosHechos(), 0);

    EXPECT_EQ(Modificar(1, tipo, Cabecera(), Lista({Detalle(detalle, "2026-05-20", "2026-05-21")})),
              "LOC-X");
    EXPECT_EQ(web.EnviosHechos(), 1);
    // The four doubles less the moved reservation's.
    EXPECT_EQ(fake.Avail(501, "20/05/2026"), 3);
    EXPECT_EQ(fake.Released(), std::vector<std::string>{"tok-1"});
}

// A modification whose push cannot be journalled (the journal made read-only under the
// running service) is refused and changes nothing; once the journal can be written it goes
// through and is pushed.
TEST_P(ModificarReservaChannelTest, AModificationWhosePushCannotBeJournalledChangesNothing) {
    const std::string tipo = GetParam();
    const std::string detalle = tipo == "SINH" ? "DOB" : "102";
    // Makes the push journal file immutable while the service is running. Where the file system
    // cannot do this, the test is skipped.
    auto inmutable =
        std::make_unique<test::FicheroInmutable>(web.data_folder() / "EnviosPendientes.txt");
    if (!inmutable->Fijado()) GTEST_SKIP() << "this file system cannot make a file immutable";
    fake.SetAvail(501, "20/05/2026", 9);
    const std::string antes = Instantanea(web);
    // The push cannot be journalled, so the modification is refused and the snapshot below must
    // match the one taken before.
    EXPECT_EQ(Modificar(1, tipo, Cabecera(), Lista({Detalle(detalle, "2026-05-20", "2026-05-21")})),
              kError);
    EXPECT_EQ(Instantanea(web), antes);
    // Destroying the guard makes the journal writable again, so the same request now succeeds and
    // pushes once.
    inmutable.reset();
    EXPECT_EQ(Modificar(1, tipo, Cabecera(), Lista({Detalle(detalle, "2026-05-20", "2026-05-21")})),
              "LOC-X");
    EXPECT_EQ(web.EnviosHechos(), 1);
    EXPECT_EQ(fake.Avail(501, "20/05/2026"), 3);
}

// Both channel tests run once for provisional and once for firm reservations.
INSTANTIATE_TEST_SUITE_P(Tipos, ModificarReservaChannelTest, ::testing::Values("SINH", "CONH"));

}  // namespace
}  // namespace vivi
