/*
 * Tests the follow-up methods on firm web reservations: adding deposits, appending remarks,
 * cancelling, deleting, and picking the first free payment code. Each test runs against a fixture
 * database that holds the sample data plus reservation 7, with the methods published and the clock
 * fixed. Llamar gives back the answer of a call. Texto and the web's Scalar read the stored rows.
 * UltimoLog reads the last logged message. Tests that must leave no trace compare an Instantanea
 * taken before and after the calls.
 */
#include "staff/seguimiento/seguimiento_reservas.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/method_table.h"
#include "core/time/clock.h"
#include "core/time/datetime.h"
#include "staff/seguimiento/metodos_seguimiento.h"
#include "support/web_fixture.h"

namespace vivi {
namespace {

// Firm reservation 7 besides the sample's: no deposit and no remark yet (both NULL), one
// room, two day prices and one earlier deposit.
constexpr std::string_view kReserva7 = R"SQL(
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, NOMBRECLIENTE, FECHARESERVA, FECHAIN,
  FECHAOUT, NDIAS, DEPOSITO, OBSERVACIONES, ANULADA)
  VALUES (7, 'R202604070000007', 'Eva Gil', TIMESTAMP '2026-04-07 12:00:00', DATE '2026-06-01',
  DATE '2026-06-03', 2, NULL, NULL, 'N');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, NDIAS)
  VALUES (7, '201', 'AD', DATE '2026-06-01', DATE '2026-06-03', 2);
INSERT INTO PD_DETALLE_RES (RESERVA_, HABITACION_, DIA, PRECIO) VALUES (7, '201', DATE '2026-06-01', 60);
INSERT INTO PD_DETALLE_RES (RESERVA_, HABITACION_, DIA, PRECIO) VALUES (7, '201', DATE '2026-06-02', 60);
INSERT INTO PD_DETALLE_RES (RESERVA_, HABITACION_, DIA, PRECIO) VALUES (1, '101', DATE '2026-05-10', 80);
INSERT INTO DEPOSITO (RESERVA_, FECHA, FORMAPAGO_, IMPORTE, CTACON) VALUES (7, DATE '2026-04-07', 1, 20, '5700000000');
)SQL";

// Every row of the tables that the follow-ups may touch, column by column, in key order.
std::string Instantanea(const test::WebFixture& web) {
    // Each table is ordered on its full key, so two snapshots are equal exactly when no row was
    // added, removed or changed.
    return web.Rows({
        "SELECT * FROM RESERVA_VESTORA ORDER BY RESERVA_",
        "SELECT * FROM DETALLERESERVA_VESTORA ORDER BY RESERVA_, HABITACION_",
        "SELECT * FROM RESERVA_PROVISIONAL ORDER BY RESERVAPROV_",
        "SELECT * FROM DETALLERESERVA_PROVISIONAL ORDER BY RESERVAPROV_, NUMERO_",
        "SELECT * FROM DEPOSITO ORDER BY RESERVA_, FECHA, IMPORTE",
        "SELECT * FROM PD_DETALLE_RES ORDER BY RESERVA_, HABITACION_, DIA",
        "SELECT * FROM FORMAPAGO ORDER BY FORMAPAGO_",
    });
}

class SeguimientoTest : public ::testing::Test {
  protected:
    // The fixture's database gets kReserva7 on top of the sample, so every test starts with
    // reservations 1 and 7.
    SeguimientoTest() : web(kReserva7) {}
    void SetUp() override {
        // The clock is fixed at 2026-04-20 09:00 before any call, which makes deposit and
        // cancellation dates predictable, for example the 2026-04-20 checked in the deposit test.
        Hoy(20, 9);
        http::MethodTable t;
        staff::RegistrarMetodosSeguimiento(t);
        web.Publish(std::move(t));
        web.Start();
    }
    // This resets the fixed clock so that it does not leak into later tests.
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    static void Hoy(int dia, int hora) {
        // The day is taken within April 2026, so Hoy(22, 18) means 2026-04-22 18:00.
        clock::SetNowForTesting(ToTimePoint(EncodeDate(2026, 4, dia) + EncodeTime(hora, 0, 0)));
    }

    // The method's answer, or -1 for an error reply.
    long long Llamar(std::string_view metodo, const std::vector<std::string>& args,
                     std::string_view usuario = "web") {
        // Any non-200 status maps to -1, which keeps error replies apart from the 0 that the
        // methods answer on a handled failure.
        auto r = web.Call(metodo, args, usuario);
        if (r.status != 200) return -1;
        return r.Result(0).get<long long>();
    }
    // Reads only the first column of the first row; the markers let a test tell a missing row from
    // a NULL value.
    std::string Texto(const std::string& sql) {
        auto att = web.Attach();
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add(sql);
        q.Open();
        if (q.Eof()) return "<no row>";
        const db::Field f = q.FieldByIndex(0);
        return f.IsNull() ? "<NULL>" : f.AsString();
    }
    // Answers an empty string when nothing has been logged yet, so a test can compare it without a
    // guard.
    std::string UltimoLog() {
        auto mensajes = web.LogMessages();
        return mensajes.empty() ? "" : mensajes.back();
    }

    test::WebFixture web;
};

// Reservation 1 starts with a total deposit of 50, so adding 12.5 gives 62.5, which is checked as
// 625 after scaling by 10.
TEST_F(SeguimientoTest, DepositCreatesPagoWebOnceAndAddsToTheHeader) {
    EXPECT_EQ(Llamar("AnadirDepositoReservaWeb", {"R0000001", "12.5", "Pagado online", "true"}), 1);
    EXPECT_EQ(UltimoLog(), "Añadido depósito de 12.5 € a la reserva Nº 0000001");
    // No "PAGO WEB" existed yet, so it is created with code 4 (the first free code, as the last
    // test shows), one instalment, day 1, and no account.
    EXPECT_EQ(Texto("SELECT FORMAPAGO_ || '|' || NUMEROVTOS || '|' || DIA1 || '|' || "
                    "COALESCE(CC, '<NULL>') FROM FORMAPAGO WHERE FORMAPAGO = 'PAGO WEB'"),
              "4|1|1|<NULL>");
    // The deposit row takes today's date and the new payment code, and its account is empty
    // because the new payment form has none.
    EXPECT_EQ(Texto("SELECT FECHA || '|' || FORMAPAGO_ || '|' || CAST(IMPORTE * 10 AS INTEGER) "
                    "|| '|[' || CTACON || ']' FROM DEPOSITO WHERE RESERVA_ = 1 AND FORMAPAGO_ = 4"),
              "2026-04-20|4|125|[]");
    EXPECT_EQ(web.Scalar("SELECT CAST(DEPOSITO * 10 AS INTEGER) FROM RESERVA_VESTORA "
                         "WHERE RESERVA_ = 1"),
              625);
    // The remark is appended after a CRLF to the remark already stored.
    EXPECT_EQ(Texto("SELECT OBSERVACIONES FROM RESERVA_VESTORA WHERE RESERVA_ = 1"),
              "Llegada tarde, sobre las 23:00\r\nPagado online");

    // The second deposit finds the row; without AnadirObs the remark is left alone.
    EXPECT_EQ(Llamar("AnadirDepositoReservaWeb", {"R0000001", "-2,5", "no va", "false"}), 1);
    // The comma form "-2,5" is read as -2.5, so the total goes from 62.5 to 60.0, checked as 600.
    EXPECT_EQ(UltimoLog(), "Añadido depósito de -2.5 € a la reserva Nº 0000001");
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM FORMAPAGO WHERE FORMAPAGO = 'PAGO WEB'"), 1);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DEPOSITO WHERE RESERVA_ = 1 AND FORMAPAGO_ = 4"), 2);
    EXPECT_EQ(web.Scalar("SELECT CAST(DEPOSITO * 10 AS INTEGER) FROM RESERVA_VESTORA "
                         "WHERE RESERVA_ = 1"),
              600);
    EXPECT_EQ(Texto("SELECT OBSERVACIONES FROM RESERVA_VESTORA WHERE RESERVA_ = 1"),
              "Llegada tarde, sobre las 23:00\r\nPagado online");
}

// An existing "PAGO WEB" with code 9 and an account is used as it stands, and its CC becomes the
// deposit's CTACON.
TEST_F(SeguimientoTest, DepositUsesTheExistingPagoWebAndItsAccount) {
    web.Exec(
        "INSERT INTO FORMAPAGO (FORMAPAGO_, FORMAPAGO, NUMEROVTOS, DIA1, CC) "
        "VALUES (9, 'PAGO WEB', 1, 1, '5720000009');");
    EXPECT_EQ(Llamar("AnadirDepositoReservaWeb", {"R0000007", "30", "", "false"}), 7);
    EXPECT_EQ(Texto("SELECT FORMAPAGO_ || '|' || CTACON FROM DEPOSITO WHERE RESERVA_ = 7 "
                    "AND FORMAPAGO_ = 9"),
              "9|5720000009");
    // The count is the sample's rows plus the one inserted here, so the call created no second
    // "PAGO WEB".
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM FORMAPAGO"), 4);
}

// A NULL total would swallow the deposit: it counts as 0.
TEST_F(SeguimientoTest, DepositOnANullTotalAndRemark) {
    // Reservation 7's deposit is NULL, so 0 + 40 gives 40; its NULL remark becomes an empty string
    // before "\r\nPagado" is appended.
    EXPECT_EQ(Llamar("AnadirDepositoReservaWeb", {"R0000007", "40", "Pagado", "true"}), 7);
    EXPECT_EQ(
        web.Scalar("SELECT CAST(DEPOSITO AS INTEGER) FROM RESERVA_VESTORA WHERE RESERVA_ = 7"), 40);
    EXPECT_EQ(Texto("SELECT OBSERVACIONES FROM RESERVA_VESTORA WHERE RESERVA_ = 7"), "\r\nPagado");
}

TEST_F(SeguimientoTest, RemarksAreAppendedOnANewLine) {
    EXPECT_EQ(Llamar("AnadirObservacionesReservaWeb", {"R0000007", "Cuna, por favor"}), 7);
    EXPECT_EQ(UltimoLog(), "Añadidas observaciones a la reserva Nº 0000007 correctamente.");
    // An empty remark still appends the CRLF, which is why the stored text ends in "\r\n".
    EXPECT_EQ(Llamar("AnadirObservacionesReservaWeb", {"R0000007", ""}), 7);
    EXPECT_EQ(Texto("SELECT OBSERVACIONES FROM RESERVA_VESTORA WHERE RESERVA_ = 7"),
              "\r\nCuna, por favor\r\n");
}

// The first cancellation is dated 20 April; the second, on 22 April, overwrites both the date and
// the reason.
TEST_F(SeguimientoTest, CancelKeepsTheRoomsAndTakesTheLatestReason) {
    EXPECT_EQ(Llamar("AnularReservaWeb", {"R0000007", "Enfermedad"}), 7);
    EXPECT_EQ(UltimoLog(), "Reserva 0000007 anulada correctamente");
    Hoy(22, 18);
    EXPECT_EQ(Llamar("AnularReservaWeb", {"R0000007", "Cambio de fechas"}), 7);
    EXPECT_EQ(Texto("SELECT ANULADA || '|' || FECHA_ANULACION || '|' || MOTIVO_ANULACION "
                    "FROM RESERVA_VESTORA WHERE RESERVA_ = 7"),
              "S|2026-04-22|Cambio de fechas");
    // The reservation keeps its single room line after cancelling, and reservation 1 stays
    // uncancelled.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = 7"), 1);
    EXPECT_EQ(Texto("SELECT ANULADA FROM RESERVA_VESTORA WHERE RESERVA_ = 1"), "N");
}

// The number of a deleted reservation is drawn again: nothing of it may stay behind.
TEST_F(SeguimientoTest, DeleteTakesRoomsDayPricesAndDepositsOfThatReservationOnly) {
    // Reservation 1 keeps exactly one row in each of the four tables, so the delete is limited to
    // RESERVA_ 7.
    EXPECT_EQ(Llamar("EliminarReservaWeb", {"R0000007"}), 7);
    EXPECT_EQ(UltimoLog(), "Eliminada la reserva 0000007 correctamente.");
    for (std::string_view tabla :
         {"RESERVA_VESTORA", "DETALLERESERVA_VESTORA", "PD_DETALLE_RES", "DEPOSITO"}) {
        const std::string donde = " WHERE RESERVA_ = ";
        EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM " + std::string(tabla) + donde + "7"), 0)
            << tabla;
        EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM " + std::string(tabla) + donde + "1"), 1)
            << tabla;
    }
    // Gone: a second delete has nothing to delete and says so.
    EXPECT_EQ(Llamar("EliminarReservaWeb", {"R0000007"}), 0);
}

// Malformed locators, the stored sixteen-character form, provisional locators and numbers
// of no reservation change nothing, answer 0 and log the failure with the number text.
TEST_F(SeguimientoTest, LocatorsThatNameNoFirmReservationChangeNothing) {
    // resto holds the arguments that follow the locator, and error is the prefix the failure log
    // must start with.
    struct Metodo {
        std::string_view nombre;
        std::vector<std::string> resto;
        std::string_view error;
    };
    const Metodo metodos[] = {
        {"AnadirDepositoReservaWeb",
         {"10", "x", "true"},
         "Error al guardar el depósito de la reserva "},
        {"AnadirObservacionesReservaWeb",
         {"x"},
         "Error al guardar las observaciones de la reserva "},
        {"EliminarReservaWeb", {}, "Error al eliminar la reserva web "},
        {"AnularReservaWeb", {"x"}, "Error al anular la reserva web "},
    };
    // These cover the empty string, wrong lengths, wrong letter or case, non-digits, a leading
    // space, a sign, the stored sixteen-character form, a provisional "P" locator, a number with
    // no reservation, and zero.
    const std::string localizadores[] = {
        "",         "R",        "R000001",  "R00000011", "R202604010000001", "X0000001", "r0000001",
        "R00000a1", " R000001", "R+000001", "P0000001",  "R0000099",         "R0000000",
    };
    const std::string antes = Instantanea(web);
    for (const auto& m : metodos) {
        for (const auto& loc : localizadores) {
            std::vector<std::string> args{loc};
            args.insert(args.end(), m.resto.begin(), m.resto.end());
            EXPECT_EQ(Llamar(m.nombre, args), 0) << m.nombre << " " << loc;
            // The log shows up to seven characters after the first one. For example, "R00000011"
            // gives "0000001", while "" and "R" give an empty number.
            const std::string cifras = loc.size() > 1 ? loc.substr(1, 7) : "";
            // rfind at position 0 is a starts-with test on the last log line.
            EXPECT_EQ(UltimoLog().rfind(std::string(m.error) + cifras + ": ", 0), 0u)
                << m.nombre << " " << loc << ": " << UltimoLog();
        }
    }
    EXPECT_EQ(Instantanea(web), antes);
}

// A write that fails late takes the earlier ones with it: no "PAGO WEB", no deposit row.
TEST_F(SeguimientoTest, FailedDepositLeavesNothingWritten) {
    // The remark is nearly filled so that appending "\r\ndemasiado" cannot be stored, which makes
    // the deposit fail after its other writes.
    web.Exec("UPDATE RESERVA_VESTORA SET OBSERVACIONES = LPAD('', 3999, 'x') WHERE RESERVA_ = 7;");
    const std::string antes = Instantanea(web);
    EXPECT_EQ(Llamar("AnadirDepositoReservaWeb", {"R0000007", "10", "demasiado", "true"}), 0);
    EXPECT_EQ(UltimoLog().rfind("Error al guardar el depósito de la reserva 0000007: ", 0), 0u)
        << UltimoLog();
    // The snapshot shows no "PAGO WEB" row, no deposit row and an unchanged total, so all writes
    // of the call were undone together.
    EXPECT_EQ(Instantanea(web), antes);
}

// The staff app's sessions have no web connection: the follow-ups refuse them.
TEST_F(SeguimientoTest, StaffAppSessionsCannotFollowUp) {
    const std::string antes = Instantanea(web);
    // The writes answer 0, while the code lookup answers an error reply (-1); in both cases
    // nothing is written.
    EXPECT_EQ(Llamar("AnularReservaWeb", {"R0000007", "x"}, "VSMB"), 0);
    EXPECT_EQ(Llamar("AnadirDepositoReservaWeb", {"R0000007", "5", "", "false"}, "VSMB"), 0);
    EXPECT_EQ(Llamar("GetPrimerCodigoLibreFormaPago", {}, "VSMB"), -1);
    EXPECT_EQ(Instantanea(web), antes);
}

// The sample uses codes 1 to 3, so 4 is free at first. After 0, 4 and 6 are added, code 0 is
// ignored and 5 is the first gap.
TEST_F(SeguimientoTest, FirstFreePaymentCodeSkipsCodesBelowOne) {
    EXPECT_EQ(Llamar("GetPrimerCodigoLibreFormaPago", {}), 4);
    web.Exec(
        "INSERT INTO FORMAPAGO (FORMAPAGO_, FORMAPAGO) VALUES (0, 'Cero');"
        "INSERT INTO FORMAPAGO (FORMAPAGO_, FORMAPAGO) VALUES (4, 'Cuatro');"
        "INSERT INTO FORMAPAGO (FORMAPAGO_, FORMAPAGO) VALUES (6, 'Seis');");
    EXPECT_EQ(Llamar("GetPrimerCodigoLibreFormaPago", {}), 5);
}

// Deposits racing from several sessions create one "PAGO WEB" and all count.
TEST_F(SeguimientoTest, ConcurrentDepositsCreateOnePagoWeb) {
    // Four threads make three deposits of 1 each against reservation 1. The total must end at 50 +
    // 12 = 62, and exactly one "PAGO WEB" must exist.
    constexpr int kSesiones = 4;
    constexpr int kPorSesion = 3;
    std::vector<std::vector<std::string>> fallos(kSesiones);
    std::vector<std::thread> hilos;
    for (int s = 0; s < kSesiones; ++s) {
        // Each thread writes only its own fallos slot, so the vectors need no lock; they are read
        // only after every join.
        hilos.emplace_back([this, s, &fallos] {
            std::string sesion;
            for (int i = 0; i < kPorSesion; ++i) {
                // sesion stays with its thread and is passed to each of the thread's calls.
                auto r =
                    web.CallIn(sesion, "AnadirDepositoReservaWeb", {"R0000001", "1", "", "false"});
                if (r.status != 200 || r.Result(0).get<int>() != 1) fallos[s].push_back(r.body);
            }
        });
    }
    for (auto& h : hilos) h.join();
    // gtest evaluates the streamed message only on failure, so front() runs only when f is not
    // empty.
    for (const auto& f : fallos) EXPECT_TRUE(f.empty()) << f.front();
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM FORMAPAGO WHERE FORMAPAGO = 'PAGO WEB'"), 1);
    EXPECT_EQ(
        web.Scalar("SELECT CAST(DEPOSITO AS INTEGER) FROM RESERVA_VESTORA WHERE RESERVA_ = 1"),
        50 + kSesiones * kPorSesion);
}

}  // namespace
}  // namespace vivi
