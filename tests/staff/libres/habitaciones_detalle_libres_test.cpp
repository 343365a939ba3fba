#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/http/values.h"
#include "staff/marco/marco_mobile.h"
#include "staff/staff_test_util.h"
#include "support/staff_fixture.h"

namespace vivi::test {
namespace {

// Besides the sample (firm 1: room 101 10-12 May 2026; firm 2: room 102, cancelled; room
// 103 blocked 10-12 May): a live reservation with ANULADA NULL on 201 and one with an
// unknown mark on 202 (1-5 June); room 401 of a type that TIPOHAB lacks; 104 marked not
// available; and a firm line and a block without a room, which must take no room at all.
constexpr std::string_view kExtra = R"SQL(
INSERT INTO RESERVA_VESTORA (RESERVA_, FECHAIN, FECHAOUT, ANULADA) VALUES (10, DATE '2026-06-01', DATE '2026-06-05', NULL);
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) VALUES (10, '201', DATE '2026-06-01', DATE '2026-06-05');
INSERT INTO RESERVA_VESTORA (RESERVA_, FECHAIN, FECHAOUT, ANULADA) VALUES (11, DATE '2026-06-01', DATE '2026-06-05', 'X');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) VALUES (11, '202', DATE '2026-06-01', DATE '2026-06-05');
INSERT INTO RESERVA_VESTORA (RESERVA_, FECHAIN, FECHAOUT, ANULADA) VALUES (12, DATE '2026-05-01', DATE '2026-06-30', 'N');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) VALUES (12, NULL, DATE '2026-05-01', DATE '2026-06-30');
INSERT INTO BLOQUEO_HABITACION (HABITACION_, FECHA_INI, FECHA_FIN) VALUES (NULL, TIMESTAMP '2026-05-01 00:00:00', TIMESTAMP '2026-06-30 00:00:00');
INSERT INTO HABITACION (HABITACION_, TIPOHAB_, TV, MINUSVALIDOS, INTERNET, BATH, AA, MINIBAR, FUMADORES, CAMAEXTRA) VALUES ('401', 'ZZZ', 'N', 'N', 'S', 'S', 'N', 'N', 'S', 'N');
UPDATE HABITACION SET DISPONIBLE = 'N' WHERE HABITACION_ = '104';
)SQL";

// Differs from the room-list call's permission text by its final period.
const std::string kPermisoHab = "No tiene permiso para consultar las habitaciones.";

class LibresTest : public testing::Test {
  protected:
    LibresTest() : web_(kExtra) { web_.Start(); }

    // Sends arrival, departure and type in that order. On success the default client error must
    // come back cleared.
    WebReply Libres(const std::string& entrada, const std::string& salida, const std::string& tipo,
                    const std::string& error = "del cliente") {
        return web_.MobileConError("GetHabitacionesDetalleLibres", {entrada, salida, tipo}, error);
    }
    // at() throws on a room without HABITACION_, failing the test instead of reading a missing
    // key.
    static std::vector<std::string> Codigos(const http::Json& habitaciones) {
        std::vector<std::string> codigos;
        for (const auto& h : habitaciones) codigos.push_back(h.at("HABITACION_"));
        return codigos;
    }

    StaffFixture web_;
};

// One stay: a name for the test id, dates as YYYY-MM-DD, the type filter, and the rooms expected
// in order.
struct CasoLibres {
    const char* nombre;
    const char* entrada;
    const char* salida;
    const char* tipo;
    std::vector<std::string> libres;
};

class LibresCasoTest : public LibresTest, public testing::WithParamInterface<CasoLibres> {};

TEST_P(LibresCasoTest, ListsTheRoomsThatNothingHoldsDuringTheStay) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    const CasoLibres& c = GetParam();
    auto r = Libres(c.entrada, c.salida, c.tipo);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "");
    EXPECT_EQ(Codigos(r.Result(1)), c.libres);
    // This log line has no "Vestora Mobile." prefix. Its count is the size of the expected list.
    EXPECT_EQ(web_.LogMessages().back(),
              "Devueltos " + std::to_string(c.libres.size()) + " habitaciones");
}

// The sample's rooms plus 401 from kExtra, in the order the call returns them when nothing holds
// any room.
const std::vector<std::string> kTodas = {"101", "102", "103", "104", "201", "202", "301", "401"};

INSTANTIATE_TEST_SUITE_P(
    Estancias, LibresCasoTest,
    testing::Values(
        // 101 booked, 103 blocked; the cancelled booking of 102 and the roomless rows hold
        // nothing; 104 is listed although marked not available.
        CasoLibres{"Solapada",
                   "2026-05-10",
                   "2026-05-12",
                   "Todos",
                   {"102", "104", "201", "202", "301", "401"}},
        CasoLibres{"ArrivalOnTheirDeparture", "2026-05-12", "2026-05-14", "Todos", kTodas},
        CasoLibres{"DepartureOnTheirArrival", "2026-05-08", "2026-05-10", "Todos", kTodas},
        CasoLibres{"OneDayInside",
                   "2026-05-11",
                   "2026-05-11",
                   "Todos",
                   {"102", "104", "201", "202", "301", "401"}},
        CasoLibres{"OneDayOnTheirDeparture", "2026-05-12", "2026-05-12", "Todos", kTodas},
        CasoLibres{"DeUnTipo", "2026-05-10", "2026-05-12", "DOB", {"102", "104"}},
        CasoLibres{"TodosInOtherCaseIsATypeCode", "2026-05-10", "2026-05-12", "todos", {}},
        CasoLibres{"TypeWithoutTipohabRow", "2026-05-10", "2026-05-12", "ZZZ", {"401"}},
        // ANULADA NULL takes 201; any mark but 'N' or NULL leaves 202 free.
        CasoLibres{"CancelMarks", "2026-06-02", "2026-06-03", "IND", {"202"}}),
    [](const testing::TestParamInfo<CasoLibres>& i) { return std::string(i.param.nombre); });

// TIPOHAB has no row for 401's type, so 401 is still listed, with every ADMITE_ field empty. In
// the six-room list 102, 104, 201, 202, 301, 401, indexes 4 and 5 are 301 and 401.
TEST_F(LibresTest, EachRoomCarriesItsFeaturesAndWhatItsTypeAdmits) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    auto r = Libres("2026-05-10", "2026-05-12", "Todos");
    const http::Json& habitaciones = r.Result(1);
    ASSERT_EQ(habitaciones.size(), 6u) << r.body;
    EXPECT_EQ(habitaciones[4].dump(),
              R"({"HABITACION_":"301","TIPO":"SUI","TV":"S","MINUSVALIDOS":"N","INTERNET":"S",)"
              R"("BATH":"S","AA":"S","MINIBAR":"S","FUMADORES":"N","ADMITE_SUPLETORIO":"S",)"
              R"("ADMITE_USOIND":"N","ADMITE_CUNA":"S","ADMITE_MASCOTA":"S","ADMITE_TERCERH":"S",)"
              R"("ADMITE_CUARTOH":"S","ADMITE_NINO":"S"})");
    EXPECT_EQ(habitaciones[5].dump(),
              R"({"HABITACION_":"401","TIPO":"ZZZ","TV":"N","MINUSVALIDOS":"N","INTERNET":"S",)"
              R"("BATH":"S","AA":"N","MINIBAR":"N","FUMADORES":"S","ADMITE_SUPLETORIO":"",)"
              R"("ADMITE_USOIND":"","ADMITE_CUNA":"","ADMITE_MASCOTA":"","ADMITE_TERCERH":"",)"
              R"("ADMITE_CUARTOH":"","ADMITE_NINO":""})");
}

// The booking engine's provisional lines hold rooms of their type without naming one: a room
// is listed when its type has one left on every night of the stay. Besides the sample's
// provisional double (11-13 May; 102 and 104 are the free doubles), the web sells the suite,
// then a double for the 9th and 10th (one double is still left each night), then another
// for the 10th.
TEST_F(LibresTest, ARoomIsListedWhenItsTypeHasOneLeftEveryNight) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    // 301 is the only suite, so selling one suite for the 10th and 11th removes it from listings
    // for those nights.
    web_.Exec(ProvisionalesWeb(20, "SUI", 1, "2026-05-10", "2026-05-12"));
    EXPECT_EQ(Codigos(Libres("2026-05-10", "2026-05-12", "Todos").Result(1)),
              (std::vector<std::string>{"102", "104", "201", "202", "401"}));
    EXPECT_EQ(Codigos(Libres("2026-05-10", "2026-05-12", "SUI").Result(1)),
              std::vector<std::string>{});
    web_.Exec(ProvisionalesWeb(21, "DOB", 1, "2026-05-09", "2026-05-11"));
    EXPECT_EQ(Codigos(Libres("2026-05-10", "2026-05-12", "DOB").Result(1)),
              (std::vector<std::string>{"102", "104"}));
    // Now the 10th has both doubles taken, so no double appears for 10-12. A stay of 11-12 meets
    // only the sample's line and still lists both.
    web_.Exec(ProvisionalesWeb(22, "DOB", 1, "2026-05-10", "2026-05-11"));
    EXPECT_EQ(Codigos(Libres("2026-05-10", "2026-05-12", "Todos").Result(1)),
              (std::vector<std::string>{"201", "202", "401"}));
    EXPECT_EQ(Codigos(Libres("2026-05-11", "2026-05-12", "DOB").Result(1)),
              (std::vector<std::string>{"102", "104"}));
    // Before the web's stays every room is free again.
    EXPECT_EQ(Codigos(Libres("2026-05-08", "2026-05-09", "Todos").Result(1)), kTodas);
}

// Without a login the call still returns status 200, with the fixed invalid-user text and an empty
// array.
TEST_F(LibresTest, WithoutLoginTheArrayIsEmptyAndTheErrorSaysWhy) {
    auto r = Libres("2026-05-10", "2026-05-12", "Todos");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(r.Result(1), http::Json::array());
}

struct CasoPermiso {
    int valor;
    bool concedido;
};

// Builds test names such as "Valor8" from the value.
std::string NombrePermiso(const testing::TestParamInfo<CasoPermiso>& i) {
    return "Valor" + std::to_string(i.param.valor);
}

class LibresPermisoTest : public LibresTest, public testing::WithParamInterface<CasoPermiso> {};

// 8, 9 (8+1) and 15 (8+7) contain 8, while 7 and 0 do not. A refusal returns the permission text
// in the reply, but the log holds only the generic line.
TEST_P(LibresPermisoTest, ConsultRightIsBitEightOfPHABITACIONES) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    web_.SetPermiso("recepcion", "PHABITACIONES", GetParam().valor);
    auto r = Libres("2026-05-10", "2026-05-12", "DOB");
    if (GetParam().concedido) {
        EXPECT_EQ(r.Result(0), "");
        EXPECT_EQ(Codigos(r.Result(1)), (std::vector<std::string>{"102", "104"}));
    } else {
        EXPECT_EQ(r.Result(0), kPermisoHab);
        EXPECT_EQ(r.Result(1), http::Json::array());
        EXPECT_EQ(web_.LogMessages().back(), "Error obteniendo habitaciones");
    }
}

INSTANTIATE_TEST_SUITE_P(Valores, LibresPermisoTest,
                         testing::Values(CasoPermiso{8, true}, CasoPermiso{9, true},
                                         CasoPermiso{15, true}, CasoPermiso{7, false},
                                         CasoPermiso{0, false}),
                         NombrePermiso);

// A failed call must not answer "no room is free" with an empty error.
TEST_F(LibresTest, ChangedPasswordIsAFailureNotAnEmptyList) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    // After the password changes, the next call fails with the generic text, not an empty error
    // beside an empty list.
    web_.SetPassword("recepcion", "otra");
    auto r = Libres("2026-05-10", "2026-05-12", "Todos");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "Error obteniendo habitaciones");
    EXPECT_EQ(r.Result(1), http::Json::array());
    EXPECT_EQ(web_.LogMessages().back(), "Error obteniendo habitaciones");
}

TEST_F(LibresTest, DatabaseFailureDuringTheQueryIsReportedInError) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    // Dropping a table the query reads makes the call fail. It reports the same generic text, not
    // the database's message.
    web_.Exec("DROP TABLE BLOQUEO_HABITACION");
    auto r = Libres("2026-05-10", "2026-05-12", "Todos");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "Error obteniendo habitaciones");
    EXPECT_EQ(r.Result(1), http::Json::array());
    EXPECT_EQ(web_.LogMessages().back(), "Error obteniendo habitaciones");
}

}  // namespace
}  // namespace vivi::test
