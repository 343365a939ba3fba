/*
 * Tests two housekeeping mobile calls against a StaffFixture server: the room list
 * GetHabitacionesGobernantaJSON and the availability switch CambiarDisponibilidad. Each test seeds
 * the sample database, optionally with extra SQL, then starts the server and logs in where needed.
 * It reads Result(0) as the error text and Result(1) as the payload. Writes are checked through
 * Disponible, which reads each room in its own attachment and transaction, and the server log is
 * checked through its last messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "staff/marco/marco_mobile.h"
#include "staff/staff_test_util.h"
#include "support/staff_fixture.h"

namespace vivi::test {
namespace {

using http::Json;

// The switch's refusal text when the user may consult rooms but not modify them; the reply and the
// log assertion below both use it.
constexpr std::string_view kModificar = "No tiene permiso para modificar las habitaciones";

// Opens a fresh attachment and transaction, so it sees what the call made visible to other
// transactions, not what the call's own transaction holds. A missing room gives "<no existe>"
// instead of a read past Eof.
std::string Disponible(const StaffFixture& web, const std::string& habitacion) {
    auto at = web.Attach();
    db::Transaction tx(at);
    db::Query q(tx);
    q.Add("SELECT DISPONIBLE FROM HABITACION WHERE HABITACION_ = :H").SetString("H", habitacion);
    q.Open();
    return q.Eof() ? "<no existe>" : q.get<std::string>("DISPONIBLE");
}

// A ground-floor room numbered after the others, with a type that has no TIPOHAB row and
// no equipment marks (NULL).
constexpr std::string_view kHabitacionSuelta =
    "INSERT INTO HABITACION (HABITACION_, TIPOHAB_, PLANTA, DISPONIBLE) "
    "VALUES ('900', 'XXL', 0, 'N');";

// Ordering by floor then number puts 900 first although its number is the highest, ahead of the
// eight counted in the log line. NULL marks come back as empty strings and the floor as the string
// "0". The client's error "del cliente" is not echoed, because a success leaves Result(0) empty.
TEST(GetHabitacionesGobernantaJSON, ListsRoomsByFloorThenNumberWithTheirMarks) {
    StaffFixture web(kHabitacionSuelta);
    web.Start();
    ASSERT_EQ(web.Login("limpieza", "escoba").Result(1), 0);
    auto r = web.MobileConError("GetHabitacionesGobernantaJSON", {}, "del cliente");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "");
    const Json& lista = r.Result(1);
    std::vector<std::string> numeros;
    for (const auto& h : lista) numeros.push_back(h["HABITACION_"]);
    EXPECT_EQ(numeros,
              (std::vector<std::string>{"900", "101", "102", "103", "104", "201", "202", "301"}));
    // Comparing dump() output also fixes the key order: number, availability, floor, type, then
    // the eight marks.
    EXPECT_EQ(lista[0].dump(), Json({{"HABITACION_", "900"},
                                     {"DISPONIBLE", "N"},
                                     {"PLANTA", "0"},
                                     {"TIPO", "XXL"},
                                     {"TV", ""},
                                     {"MINUSVALIDOS", ""},
                                     {"INTERNET", ""},
                                     {"BATH", ""},
                                     {"AA", ""},
                                     {"MINIBAR", ""},
                                     {"FUMADORES", ""},
                                     {"CAMAEXTRA", ""}})
                                   .dump());
    // Index 4 is a sample room with its marks set, its floor given as the string "1".
    EXPECT_EQ(lista[4].dump(), Json({{"HABITACION_", "104"},
                                     {"DISPONIBLE", "S"},
                                     {"PLANTA", "1"},
                                     {"TIPO", "DOB"},
                                     {"TV", "S"},
                                     {"MINUSVALIDOS", "N"},
                                     {"INTERNET", "S"},
                                     {"BATH", "N"},
                                     {"AA", "S"},
                                     {"MINIBAR", "S"},
                                     {"FUMADORES", "S"},
                                     {"CAMAEXTRA", "S"}})
                                   .dump());
    EXPECT_EQ(web.LogMessages().back(), "Vestora Mobile. Devueltas 8 habitaciones");
}

// An empty HABITACION table still counts as a success: an empty JSON array rather than null, and a
// log count of 0.
TEST(GetHabitacionesGobernantaJSON, HotelWithoutRoomsGivesAnEmptyList) {
    StaffFixture web("DELETE FROM HABITACION;");
    web.Start();
    ASSERT_EQ(web.Login("admin", "admin").Result(1), 0);
    auto r = web.MobileConError("GetHabitacionesGobernantaJSON");
    EXPECT_EQ(r.Result(1), Json::array());
    EXPECT_EQ(web.LogMessages().back(), "Vestora Mobile. Devueltas 0 habitaciones");
}

// The value 7 lacks the 8 that the consult right needs. The permission text therefore replaces the
// client's "x", the payload stays an empty array, and the log joins its prefix and the text with a
// newline.
TEST(GetHabitacionesGobernantaJSON, WithoutTheConsultRightTheRaisedTextIsTheError) {
    StaffFixture web;
    web.Start();
    ASSERT_EQ(web.Login("recepcion", "Recepción1").Result(1), 0);
    web.SetPermiso("recepcion", "PHABITACIONES", 7);
    auto r = web.MobileConError("GetHabitacionesGobernantaJSON", {}, "x");
    EXPECT_EQ(r.Result(0), "No tiene permiso para consultar las habitaciones");
    EXPECT_EQ(r.Result(1), Json::array());
    EXPECT_EQ(web.LogMessages().back(),
              "Vestora Mobile. Error obteniendo habitaciones:\nNo tiene permiso para consultar "
              "las habitaciones");
}

// Starts the server on the sample database for each test. Cambiar sends the room and the new mark
// as the call's two parameters, with "del cliente" as a client error that a success must clear.
class CambiarDisponibilidadTest : public testing::Test {
  protected:
    CambiarDisponibilidadTest() { web_.Start(); }
    WebReply Cambiar(const std::string& habitacion, const std::string& marca) {
        return web_.MobileConError("CambiarDisponibilidad", {habitacion, marca}, "del cliente");
    }
    StaffFixture web_;
};

TEST_F(CambiarDisponibilidadTest, ModifyRightStoresTheMarkAsSentAndCommits) {
    // The value 10 grants the modify right, which the cleaning user's 8 does not.
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);  // PHABITACIONES 10
    // The mark is free text, not only S or N. A non-ASCII mark shows that it is stored and logged
    // unchanged.
    auto r = Cambiar("201", "Limpieza 2ª");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "");
    EXPECT_EQ(r.Result(1), true);
    // The read comes from another transaction, so it passes only if the call committed.
    EXPECT_EQ(Disponible(web_, "201"), "Limpieza 2ª");
    EXPECT_EQ(web_.LogMessages().back(),
              "Vestora Mobile. Cambiada a Limpieza 2ª la disponibilidad de la habitación 201");
}

TEST_F(CambiarDisponibilidadTest, ConsultRightAloneIsRefusedAndWritesNothing) {
    ASSERT_EQ(web_.Login("limpieza", "escoba").Result(1), 0);  // PHABITACIONES 8
    // Listing the seven sample rooms proves this user may consult, so the refusal that follows
    // concerns modifying alone.
    EXPECT_EQ(web_.MobileConError("GetHabitacionesGobernantaJSON").Result(1).size(), 7u);
    auto r = Cambiar("201", "N");
    EXPECT_EQ(r.Result(0), std::string(kModificar));
    EXPECT_EQ(r.Result(1), false);
    EXPECT_EQ(Disponible(web_, "201"), "S");
    EXPECT_EQ(web_.LogMessages().back(),
              "Vestora Mobile. Error cambiando disponibilidad de la habitación 201:\n" +
                  std::string(kModificar));
}

TEST_F(CambiarDisponibilidadTest, WithoutLoginNothingRuns) {
    auto r = Cambiar("201", "N");
    EXPECT_EQ(r.Result(0), std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(r.Result(1), false);
    EXPECT_EQ(Disponible(web_, "201"), "S");
}

// Nothing was changed, so the switch must not answer as if it had been.
TEST_F(CambiarDisponibilidadTest, RoomThatDoesNotExistIsAFailure) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    // Records the log size before the call, so Desde returns exactly what the call logged: one
    // error line and no success line.
    const size_t antes = web_.LogMessages().size();
    auto r = Cambiar("999", "N");
    EXPECT_EQ(r.Result(0), "No existe la habitación 999");
    EXPECT_EQ(r.Result(1), false);
    EXPECT_EQ(Desde(web_.LogMessages(), antes),
              std::vector<std::string>{
                  "Vestora Mobile. Error cambiando disponibilidad de la habitación 999:\n"
                  "No existe la habitación 999"});
}

// The call's transaction does not wait: a room that another transaction is changing
// fails at once, and the other's change stands once it commits.
TEST_F(CambiarDisponibilidadTest, LockConflictFailsWithTheDatabaseMessage) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    // A second attachment whose transaction updates 301 and stays uncommitted while the call runs.
    auto at = web_.Attach();
    db::Transaction otra(at);
    db::Query q(otra);
    q.Add("UPDATE HABITACION SET DISPONIBLE = 'O' WHERE HABITACION_ = '301'");
    q.Execute();
    auto r = Cambiar("301", "N");
    const std::string error = r.Result(0);
    // Only the database's wording is matched, and the log must repeat the whole text after the
    // call's prefix.
    EXPECT_NE(error.find("update conflicts with concurrent update"), std::string::npos) << error;
    EXPECT_EQ(r.Result(1), false);
    EXPECT_EQ(web_.LogMessages().back(),
              "Vestora Mobile. Error cambiando disponibilidad de la habitación 301:\n" + error);
    // Once the other transaction commits, its 'O' is what readers see, and a new call on 301 then
    // succeeds.
    otra.Commit();
    EXPECT_EQ(Disponible(web_, "301"), "O");
    EXPECT_EQ(Cambiar("301", "S").Result(1), true);
    EXPECT_EQ(Disponible(web_, "301"), "S");
}

}  // namespace
}  // namespace vivi::test
