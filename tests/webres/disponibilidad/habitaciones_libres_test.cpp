#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/http/method_table.h"
#include "core/service/llamada.h"
#include "core/time/clock.h"
#include "core/time/datetime.h"
#include "support/web_fixture.h"
#include "webres/disponibilidad/contar_habitaciones_libres.h"
#include "webres/metodos_disponibilidad.h"

// The sample hotel: rooms 101-104 DOB, 201-202 IND, 301 SUI (MAXIMO 5, 2, 1); firm 1
// holds 101 from 10 to 12 May 2026, firm 2 (cancelled) 102 from 10 to 14 May;
// provisional 1 holds one DOB line without room from 11 to 13 May; 103 is blocked from
// 10 to 12 May. Today is 1 May 2026 in every test.

namespace vivi {
namespace {

// The two helpers of the reservation saves, published here only to reach them over HTTPS.
int LibresTipoReserva(http::CallContext& ctx, const std::string& tipo, http::DateTimeArg entrada,
                      http::DateTimeArg salida, bool reescribiendo, const std::string& clase,
                      int numero) {
    Llamada& l = LlamadaDe(ctx);
    return webres::GetHabitacionesLibresTipoReserva(l.Tx(), l.Ini(), tipo, entrada.value,
                                                    salida.value, reescribiendo, clase, numero);
}

std::string PrimeraLibre(http::CallContext& ctx, const std::string& tipo, http::DateTimeArg entrada,
                         http::DateTimeArg salida) {
    Llamada& l = LlamadaDe(ctx);
    return webres::GetPrimeraHabitacionLibre(l.Tx(), l.Ini(), tipo, entrada.value, salida.value);
}

class HabitacionesLibresTest : public ::testing::Test {
  protected:
    explicit HabitacionesLibresTest(std::string_view extra_sql = {}) : web(extra_sql) {}

    void SetUp() override {
        clock::SetNowForTesting(ToTimePoint(EncodeDate(2026, 5, 1) + EncodeTime(10, 0, 0)));
        http::MethodTable t;
        webres::RegistrarMetodosDisponibilidad(t);
        t.Add("LibresTipoReserva", &LibresTipoReserva);
        t.Add("PrimeraLibre", &PrimeraLibre);
        web.Publish(std::move(t));
        web.Start();
    }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    // A count over HTTPS; the type "*" counts every room.
    int Libres(const std::string& tipo, const std::string& entrada, const std::string& salida) {
        auto r = tipo == "*" ? web.Call("GetHabitacionesLibres", {entrada, salida})
                             : web.Call("GetHabitacionesLibresTipo", {tipo, entrada, salida});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.Result(0).get<int>() : -999;
    }
    std::string Primera(const std::string& tipo, const std::string& entrada,
                        const std::string& salida) {
        auto r = web.Call("PrimeraLibre", {tipo, entrada, salida});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.Result(0).get<std::string>() : "<error>";
    }
    void Overbooking(const std::string& valor) {
        web.Exec("UPDATE CONFIG SET OPTIONVALUE = '" + valor +
                 "' WHERE OPTIONNAME = 'PermitirOverbooking';");
    }
    void AsignarHabitacion(bool si) { web.SetIni("Reservas", "AsignarHabitacion", si ? "1" : "0"); }

    test::WebFixture web;
};

struct CasoConteo {
    const char* nombre;
    const char* tipo;  // "*": every room
    const char* entrada;
    const char* salida;
    int libres;
};

TEST_F(HabitacionesLibresTest, CountsFreeRoomsOverHalfOpenNights) {
    const CasoConteo casos[] = {
        // Firm 1 and the block end on the 12th; the provisional line still overlaps.
        {"booking and block end on arrival", "DOB", "2026-05-12", "2026-05-14", 3},
        // Firm 1, the block and the provisional line all begin on or after the departure.
        {"booking and block begin on departure", "DOB", "2026-05-08", "2026-05-10", 4},
        {"booking, block and provisional overlap", "DOB", "2026-05-11", "2026-05-12", 1},
        {"provisional begins on departure", "DOB", "2026-05-09", "2026-05-11", 2},
        {"departure equal to arrival", "DOB", "2026-05-11", "2026-05-11", 2},
        {"nothing booked", "DOB", "2026-05-20", "2026-05-22", 4},
        {"cancelled booking leaves 102 free", "DOB", "2026-05-13", "2026-05-14", 4},
        {"other type", "IND", "2026-05-11", "2026-05-12", 2},
        {"type with no room", "XXX", "2026-05-11", "2026-05-12", 0},
        {"type compared as stored", "dob", "2026-05-11", "2026-05-12", 0},
        {"whole hotel", "*", "2026-05-11", "2026-05-12", 4},
        {"whole hotel, nothing booked", "*", "2026-06-01", "2026-06-03", 7},
        {"arrival yesterday", "DOB", "2026-04-30", "2026-05-22", 0},
        {"whole hotel, arrival yesterday", "*", "2026-04-30", "2026-05-22", 0},
        {"arrival today late in the day", "DOB", "2026-05-01 23:00:00", "2026-05-03", 4},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Libres(c.tipo, c.entrada, c.salida), c.libres) << c.nombre;
    }
}

TEST_F(HabitacionesLibresTest, ProvisionalLinesWithoutRoomTakeRoomsOfTheirTypeOnly) {
    // Five more live DOB lines without a room over 11-12 May, one in a cancelled
    // reservation, one with a room, and two IND lines.
    web.Exec(
        "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, ANULADA) VALUES (7, 'N');"
        "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, ANULADA) VALUES (8, 'S');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (7, 1, 'DOB', '2026-05-10', '2026-05-13');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (7, 2, 'DOB', '2026-05-11', '2026-05-12');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (7, 3, 'DOB', '2026-05-11', '2026-05-12');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (7, 4, 'DOB', '2026-05-11', '2026-05-12');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT,"
        " HABITACION_) VALUES (7, 5, 'DOB', '2026-05-11', '2026-05-12', '104');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (7, 6, 'IND', '2026-05-11', '2026-05-12');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (7, 7, 'IND', '2026-05-11', '2026-05-12');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (8, 1, 'DOB', '2026-05-11', '2026-05-12');");
    // DOB: 102 and 104 free, five live lines without room: none left, not -3.
    EXPECT_EQ(Libres("DOB", "2026-05-11", "2026-05-12"), 0);
    // DOB on the 10th: 102 and 104 free, one line (7/1) -> 1.
    EXPECT_EQ(Libres("DOB", "2026-05-10", "2026-05-11"), 1);
    EXPECT_EQ(Libres("IND", "2026-05-11", "2026-05-12"), 0);
    EXPECT_EQ(Libres("SUI", "2026-05-11", "2026-05-12"), 1);
    // Whole hotel: 102, 104, 201, 202, 301 free, seven lines: none left, not -2.
    EXPECT_EQ(Libres("*", "2026-05-11", "2026-05-12"), 0);
    // A stay that takes in the crowded night has none free either.
    EXPECT_EQ(Libres("DOB", "2026-05-09", "2026-05-14"), 0);
    // Nor with the cap.
    AsignarHabitacion(true);
    web.SetIni("NumerosHabitaciones", "102  (Doble jardín)", "");
    EXPECT_EQ(Libres("DOB", "2026-05-11", "2026-05-12"), 0);
}

TEST_F(HabitacionesLibresTest, OverbookingMarginAddsTheExcessOfMaximoOverRooms) {
    // SUI: MAXIMO 3, its one room booked over 11-12 May.
    web.Exec(
        "UPDATE TIPOHAB SET MAXIMO = 3 WHERE TIPOHAB_ = 'SUI';"
        "INSERT INTO RESERVA_VESTORA (RESERVA_, ANULADA) VALUES (5, NULL);"
        "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT)"
        " VALUES (5, '301', '2026-05-11', '2026-05-12');");
    struct Caso {
        const char* valor;
        const char* tipo;
        int libres;
    };
    const Caso casos[] = {
        {"FALSE", "SUI", 0}, {"TRUE", "SUI", 2}, {"yes", "SUI", 2},  {"t", "SUI", 2},
        {"N", "SUI", 0},     {"", "SUI", 0},     {"TRUE", "DOB", 2},  // 1 free + (5 - 4)
        {"TRUE", "sui", 2},  // the margin matches the type without regard to case
        {"TRUE", "*", 6},    // 102, 104, 201, 202 - 1 provisional + (10 - 7)
        {"FALSE", "*", 3},
    };
    for (const auto& c : casos) {
        Overbooking(c.valor);
        EXPECT_EQ(Libres(c.tipo, "2026-05-11", "2026-05-12"), c.libres) << c.valor << " " << c.tipo;
    }
    // No CONFIG row reads as false; a row in any section is found.
    web.Exec("DELETE FROM CONFIG WHERE OPTIONNAME = 'PermitirOverbooking';");
    EXPECT_EQ(Libres("SUI", "2026-05-11", "2026-05-12"), 0);
    web.Exec(
        "INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE)"
        " VALUES ('Otra', 'PermitirOverbooking', 'Y');");
    EXPECT_EQ(Libres("SUI", "2026-05-11", "2026-05-12"), 2);
    // With AsignarHabitacion no listed SUI room is free, so the cap brings it to 0.
    AsignarHabitacion(true);
    web.SetIni("NumerosHabitaciones", "301  (Suite)", "");
    EXPECT_EQ(Libres("SUI", "2026-05-11", "2026-05-12"), 0);
    // The arrival test comes before the margin.
    AsignarHabitacion(false);
    EXPECT_EQ(Libres("SUI", "2026-04-30", "2026-05-12"), 0);
}

TEST_F(HabitacionesLibresTest, AsignarHabitacionCapsByTheListedFreeRooms) {
    web.SetIni("NumerosHabitaciones", "101  (Doble jardín)", "");
    web.SetIni("NumerosHabitaciones", "102  (Doble jardín)", "");
    web.SetIni("NumerosHabitaciones", "104", "");             // bare number: lists nothing
    web.SetIni("NumerosHabitaciones", "  (sin número)", "");  // empty number: lists nothing
    web.SetIni("NumerosHabitaciones", "201  (Individual)", "");
    const CasoConteo casos[] = {
        {"four free, two listed", "DOB", "2026-05-20", "2026-05-22", 2},
        {"101 taken: one listed free, count 1 already", "DOB", "2026-05-11", "2026-05-12", 1},
        {"101 taken, no provisional: 102 listed", "DOB", "2026-05-09", "2026-05-11", 1},
        {"whole hotel: 101, 102 and 201 listed", "*", "2026-05-20", "2026-05-22", 3},
    };
    AsignarHabitacion(false);
    EXPECT_EQ(Libres("DOB", "2026-05-20", "2026-05-22"), 4);
    AsignarHabitacion(true);
    for (const auto& c : casos) {
        EXPECT_EQ(Libres(c.tipo, c.entrada, c.salida), c.libres) << c.nombre;
    }
}

TEST_F(HabitacionesLibresTest, RoomPickPrefersTheFirstListedFreeRoom) {
    // 101 is taken and 103 blocked over 10-11 May: the free DOB rooms are 102 and 104.
    EXPECT_EQ(Primera("DOB", "2026-05-10", "2026-05-11"), "104");  // none listed: the last
    web.SetIni("NumerosHabitaciones", "104  (Doble)", "");
    web.SetIni("NumerosHabitaciones", "102  (Doble)", "");
    EXPECT_EQ(Primera("DOB", "2026-05-10", "2026-05-11"), "102");  // lowest listed
    EXPECT_EQ(Primera("DOB", "2026-05-20", "2026-05-22"), "102");
    EXPECT_EQ(Primera("DOB", "2026-04-30", "2026-05-22"), "");  // arrival yesterday
    // SUI 301 taken: nothing free.
    web.Exec(
        "INSERT INTO RESERVA_VESTORA (RESERVA_, ANULADA) VALUES (5, 'N');"
        "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT)"
        " VALUES (5, '301', '2026-05-11', '2026-05-12');"
        "UPDATE TIPOHAB SET MAXIMO = 3 WHERE TIPOHAB_ = 'SUI';");
    EXPECT_EQ(Primera("SUI", "2026-05-11", "2026-05-12"), "");
    // The margin alone makes the count positive, but there is no room to give.
    Overbooking("TRUE");
    EXPECT_EQ(Primera("SUI", "2026-05-11", "2026-05-12"), "");
    // With AsignarHabitacion and no listed room free, the last free room is still given.
    AsignarHabitacion(true);
    EXPECT_EQ(Primera("SUI", "2026-05-20", "2026-05-21"), "301");
}

TEST_F(HabitacionesLibresTest, ProvisionalLinesCountAgainstThePick) {
    // 102 and 104 free over 11-12 May, but two provisional DOB lines take both.
    web.Exec(
        "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, ANULADA) VALUES (7, 'N');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (7, 1, 'DOB', '2026-05-11', '2026-05-12');");
    EXPECT_EQ(Primera("DOB", "2026-05-11", "2026-05-12"), "");
    EXPECT_EQ(Primera("DOB", "2026-05-12", "2026-05-13"),
              "104");  // 101, 102, 103, 104 less one line
}

// A reservation being rewritten does not count its own lines against itself.
TEST_F(HabitacionesLibresTest, RewrittenReservationLeavesItsOwnLinesOut) {
    web.Exec(
        // Provisional 1 also holds a DOB line on other dates, and an IND line.
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (1, 2, 'DOB', '2026-06-01', '2026-06-03');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (1, 3, 'IND', '2026-05-11', '2026-05-12');"
        // Firm 3 also holds 101 over 11-12 May, firm 4 holds 102.
        "INSERT INTO RESERVA_VESTORA (RESERVA_, ANULADA) VALUES (3, 'N');"
        "INSERT INTO RESERVA_VESTORA (RESERVA_, ANULADA) VALUES (4, 'N');"
        "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT)"
        " VALUES (3, '101', '2026-05-11', '2026-05-12');"
        "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT)"
        " VALUES (4, '102', '2026-05-11', '2026-05-12');");
    struct Caso {
        const char* nombre;
        const char* tipo;
        bool reescribiendo;
        const char* clase;
        int numero;
        int libres;
    };
    // Over 11-12 May the free DOB room is 104, less provisional 1's line: 0.
    const Caso casos[] = {
        {"not rewriting", "DOB", false, "SINH", 1, 0},
        {"provisional: its overlapping line only", "DOB", true, "SINH", 1, 1},
        {"provisional: another type", "IND", true, "SINH", 1, 2},
        {"provisional number of no reservation", "DOB", true, "SINH", 9, 0},
        {"firm: 102 freed", "DOB", true, "CONH", 4, 1},
        {"firm: 101 still held by firm 3", "DOB", true, "CONH", 1, 0},
        {"firm number in provisional kind", "DOB", true, "SINH", 4, 0},
        {"other kind adds nothing", "DOB", true, "XXXX", 1, 0},
        {"kind is case-sensitive", "DOB", true, "sinh", 1, 0},
    };
    for (const auto& c : casos) {
        auto r = web.Call("LibresTipoReserva",
                          {c.tipo, "2026-05-11", "2026-05-12", c.reescribiendo ? "true" : "false",
                           c.clase, std::to_string(c.numero)});
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.Result(0).get<int>(), c.libres) << c.nombre;
    }
    // Without a rewrite it is the plain count by type.
    EXPECT_EQ(Libres("DOB", "2026-05-11", "2026-05-12"), 0);
}

// A firm line or a block without a room takes no room; it must not make every room of the
// hotel look taken.
class HabitacionSinNumeroTest : public HabitacionesLibresTest {
  protected:
    HabitacionSinNumeroTest()
        : HabitacionesLibresTest(
              "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT)"
              " VALUES (1, NULL, '2026-05-01', '2026-06-30');"
              "INSERT INTO BLOQUEO_HABITACION (HABITACION_, FECHA_INI, FECHA_FIN)"
              " VALUES (NULL, '2026-05-01 00:00:00', '2026-06-30 00:00:00');") {}
};

TEST_F(HabitacionSinNumeroTest, LineOrBlockWithoutRoomTakesNothing) {
    EXPECT_EQ(Libres("DOB", "2026-05-11", "2026-05-12"), 1);
    EXPECT_EQ(Libres("DOB", "2026-05-20", "2026-05-22"), 4);
    EXPECT_EQ(Libres("*", "2026-05-11", "2026-05-12"), 4);
    EXPECT_EQ(Primera("DOB", "2026-05-20", "2026-05-22"), "104");
}

}  // namespace
}  // namespace vivi
