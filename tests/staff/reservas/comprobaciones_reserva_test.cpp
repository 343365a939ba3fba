/*
 * Checks three staff mobile calls against reservations 7, 8 and 9, seeded on top of
 * ReservaMobileTest's data. EliminarReservaMobile removes a reservation's rows from four tables
 * when the user holds the delete right. GetHabitacionesNoLibresMobile counts the rooms other
 * reservations hold during the given stays and lists them in the error text. TienePreciosPorDia
 * tells whether a reservation's room has prices by day. A fresh session with no login is refused
 * with kUsuarioNoValido.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "staff/marco/marco_mobile.h"
#include "staff/reservas/reserva_mobile_util.h"
#include "staff/staff_test_util.h"

namespace vivi::test {
namespace {

// Reservation 7 holds rooms 101 and 102 from 20 to 25 May 2026 (101 priced by day, with its
// deposit); reservation 8 holds 102 from 10 to 12 June; reservation 9 (cancelled) 101 then.
constexpr std::string_view kReservas = R"(
INSERT INTO RESERVA_VESTORA (RESERVA_, FECHAIN, FECHAOUT, ANULADA) VALUES (7, '2026-05-20', '2026-05-25', 'N');
INSERT INTO RESERVA_VESTORA (RESERVA_, FECHAIN, FECHAOUT, ANULADA) VALUES (8, '2026-06-10', '2026-06-12', NULL);
INSERT INTO RESERVA_VESTORA (RESERVA_, FECHAIN, FECHAOUT, ANULADA) VALUES (9, '2026-06-10', '2026-06-12', 'S');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, PRECIO) VALUES (7, '101', '2026-05-20', '2026-05-25', 0);
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, PRECIO) VALUES (7, '102', '2026-05-20', '2026-05-25', 80);
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, PRECIO) VALUES (8, '102', '2026-06-10', '2026-06-12', 80);
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, PRECIO) VALUES (9, '101', '2026-06-10', '2026-06-12', 80);
INSERT INTO PD_DETALLE_RES (RESERVA_, HABITACION_, DIA, PRECIO) VALUES (7, '101', '2026-05-20', 70);
INSERT INTO DEPOSITO (RESERVA_, FECHA, FORMAPAGO_, IMPORTE) VALUES (7, '2026-04-01', 1, 40);
)";

class ComprobacionesReservaTest : public ReservaMobileTest {
  protected:
    ComprobacionesReservaTest() : ReservaMobileTest(kReservas) {}
    // Sums one reservation's rows across four tables. Reservation 7 gives 1 + 2 + 1 + 1 = 5 and
    // reservation 8 gives 1 + 1 = 2, since only 7 has day prices and a deposit.
    long long Filas(int reserva) {
        const std::string r = std::to_string(reserva);
        return web.Scalar("SELECT (SELECT COUNT(*) FROM RESERVA_VESTORA WHERE RESERVA_ = " + r +
                          ") + (SELECT COUNT(*) FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = " + r +
                          ") + (SELECT COUNT(*) FROM PD_DETALLE_RES WHERE RESERVA_ = " + r +
                          ") + (SELECT COUNT(*) FROM DEPOSITO WHERE RESERVA_ = " + r +
                          ") FROM RDB$DATABASE");
    }
};

TEST_F(ComprobacionesReservaTest, DeletionTakesEveryRowOfTheReservation) {
    ASSERT_EQ(Filas(7), 5);
    const WebReply r = web.MobileConError("EliminarReservaMobile", {"7"}, "previo");
    EXPECT_EQ(r.Result(1), true);
    EXPECT_EQ(r.Result(0), "");
    EXPECT_EQ(Filas(7), 0);
    // Reservation 8 keeps its two rows, so the deletion touched nothing outside reservation 7.
    EXPECT_EQ(Filas(8), 2);
    EXPECT_EQ(web.LogMessages().back(), "Vestora Mobile. Eliminada la reserva 7 correctamente.");
    // A number of no reservation deletes nothing and succeeds.
    EXPECT_EQ(web.MobileConError("EliminarReservaMobile", {"77"}).Result(1), true);
}

TEST_F(ComprobacionesReservaTest, DeletionNeedsTheDeleteRight) {
    struct Caso {
        int preservas;
        bool borra;
    };
    // PRESERVAS 14 and 0 refuse, while 1 and 9 allow. Once 1 has deleted reservation 8, the case
    // with 9 deletes nothing and still succeeds, so Filas(8) == 0 holds for both.
    for (const Caso c : {Caso{14, false}, Caso{0, false}, Caso{1, true}, Caso{9, true}}) {
        SCOPED_TRACE(c.preservas);
        web.SetPermiso("recepcion", "PRESERVAS", c.preservas);
        const WebReply r = web.MobileConError("EliminarReservaMobile", {"8"}, "previo");
        EXPECT_EQ(r.Result(1), c.borra);
        EXPECT_EQ(Filas(8) == 0, c.borra);
        if (!c.borra) {
            // A refusal replaces the error passed in, and the log repeats that text under the
            // reservation's number.
            EXPECT_EQ(r.Result(0), "No tiene permiso para eliminar las reservas");
            EXPECT_EQ(web.LogMessages().back(),
                      "Vestora Mobile. Error eliminando la reserva 8:\n"
                      "No tiene permiso para eliminar las reservas");
        }
    }
    // The new session has no login, so the call is refused and all five rows of reservation 7
    // remain.
    web.NewSession();
    const WebReply r = web.MobileConError("EliminarReservaMobile", {"7"}, "previo");
    EXPECT_EQ(r.Result(0), staff::kUsuarioNoValido);
    EXPECT_EQ(Filas(7), 5);
}

TEST_F(ComprobacionesReservaTest, RoomsThatOtherReservationsHold) {
    auto estancia = [](const char* entrada, const char* salida) {
        return http::Json{
            {"HABITACION_", "101"}, {"FECHA_ENTRADA", entrada}, {"FECHA_SALIDA", salida}};
    };
    struct Caso {
        const char* nombre;
        int reserva;
        std::vector<http::Json> habitaciones;
        int cuenta;
        const char* error;
    };
    // Reservation 8 holds 102 from 10 to 12 June, so a stay from 11 to 13 June finds it once. Two
    // overlapping stays find it twice, with the repeat kept. Arriving on 12 June, the day 8
    // leaves, is no clash. When nothing is found the count is 0 and the error passed in is left as
    // it was.
    const std::vector<Caso> casos = {
        {"one stay",
         7,
         {estancia("2026-06-11", "2026-06-13")},
         1,
         "GetHabitacionesNoLibresMobile: 102,"},
        {"twice",
         7,
         {estancia("2026-06-11", "2026-06-13"), estancia("2026-06-09", "2026-06-11")},
         2,
         "GetHabitacionesNoLibresMobile: 102,102,"},
        {"arrives when the other leaves", 7, {estancia("2026-06-12", "2026-06-14")}, 0, "previo"},
        {"own stay never counts", 7, {estancia("2026-05-20", "2026-05-25")}, 0, "previo"},
        {"cancelled stay never counts", 9, {estancia("2026-06-01", "2026-06-30")}, 0, "previo"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const http::Json datos{{"RESERVA_", c.reserva}, {"HABITACIONES", c.habitaciones}};
        const WebReply r =
            web.MobileConError("GetHabitacionesNoLibresMobile", {datos.dump()}, "previo");
        EXPECT_EQ(r.Result(1), c.cuenta);
        EXPECT_EQ(r.Result(0), c.error);
        // The count line is logged even when the count is zero.
        EXPECT_EQ(web.LogMessages().back(),
                  "Devueltas " + std::to_string(c.cuenta) + " habitaciones no libres.");
    }
}

// The second stay lacks FECHA_SALIDA, and that is logged, but the 102 found through the first stay
// is still answered. The answer's error text does not mention the missing field.
TEST_F(ComprobacionesReservaTest, RoomCheckFailureKeepsWhatItFound) {
    const http::Json datos{{"RESERVA_", 7},
                           {"HABITACIONES",
                            {{{"FECHA_ENTRADA", "2026-06-11"}, {"FECHA_SALIDA", "2026-06-13"}},
                             {{"FECHA_ENTRADA", "2026-06-11"}}}}};
    const WebReply r = web.MobileConError("GetHabitacionesNoLibresMobile", {datos.dump()});
    EXPECT_EQ(r.Result(1), 1);
    EXPECT_EQ(r.Result(0), "GetHabitacionesNoLibresMobile: 102,");
    const auto log = web.LogMessages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2],
              "Error en GetHabitacionesNoLibres: falta el campo FECHA_SALIDA en la reserva");
    EXPECT_EQ(log.back(), "Devueltas 1 habitaciones no libres.");
}

// Only 7/101 has a PD_DETALLE_RES row, so only it answers true, and 8/101 is a pair no detail row
// holds. Either answer leaves the error passed in untouched.
TEST_F(ComprobacionesReservaTest, PricesByDayOfOneRoomOfOneReservation) {
    struct Caso {
        const char* reserva;
        const char* habitacion;
        bool por_dia;
    };
    for (const Caso c :
         {Caso{"7", "101", true}, Caso{"7", "102", false}, Caso{"8", "101", false}}) {
        SCOPED_TRACE(std::string(c.reserva) + "/" + c.habitacion);
        const WebReply r =
            web.MobileConError("TienePreciosPorDia", {c.reserva, c.habitacion}, "previo");
        EXPECT_EQ(r.Result(1), c.por_dia);
        EXPECT_EQ(r.Result(0), "previo");
    }
    web.NewSession();
    // Without a login the answer is false with kUsuarioNoValido, even for 7/101.
    const WebReply r = web.MobileConError("TienePreciosPorDia", {"7", "101"}, "previo");
    EXPECT_EQ(r.Result(1), false);
    EXPECT_EQ(r.Result(0), staff::kUsuarioNoValido);
}

}  // namespace
}  // namespace vivi::test
