/*
 * Tests the three GetPrimerCodigoLibre...Mobile methods, each of which answers, in result 0, the
 * lowest positive code that no row of its own table holds. The fixture starts the server and logs
 * in as recepcion in its constructor. Codigo calls a method with no arguments and reads that
 * result. The tests change table contents through Exec between calls to follow how the answer
 * moves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/staff_fixture.h"

namespace vivi::test {
namespace {

class PrimerCodigoLibreMobileTest : public testing::Test {
  protected:
    PrimerCodigoLibreMobileTest() {
        web.Start();
        EXPECT_EQ(web.Login("recepcion", "Recepción1").Result(1), 0);
    }
    // Expects status 200 before reading result 0 as an int.
    int Codigo(std::string_view metodo) {
        const WebReply r = web.Mobile(metodo);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.Result(0).get<int>();
    }
    StaffFixture web;
};

// The sample holds customers 1, 2, 4, reservations 1, 2 and booking sources 1, 2, 3.
TEST_F(PrimerCodigoLibreMobileTest, EachMethodReadsItsOwnTable) {
    EXPECT_EQ(Codigo("GetPrimerCodigoLibreClienteMobile"), 3);
    EXPECT_EQ(Codigo("GetPrimerCodigoLibreReservaMobile"), 3);
    EXPECT_EQ(Codigo("GetPrimerCodigoLibreProcedenciaMobile"), 4);
}

TEST_F(PrimerCodigoLibreMobileTest, LowestCodeThatNoRowHolds) {
    struct Caso {
        std::vector<int> codigos;
        int esperado;
    };
    // Each case lists the codes in PROCEDENCIA and the answer expected for them.
    const std::vector<Caso> casos = {
        {{}, 1},
        {{1, 2, 3}, 4},
        {{1, 2, 4}, 3},
        {{2, 3}, 1},
        // Zero and negative codes are passed over: the code given must be free.
        {{0, 1, 2}, 3},
        {{-5, 0, 2}, 1},
    };
    for (const Caso& c : casos) {
        // Each case first empties PROCEDENCIA, so rows from an earlier case never reach a later
        // one.
        std::string sql = "DELETE FROM PROCEDENCIA;";
        std::string lista;
        for (int codigo : c.codigos) {
            sql += "INSERT INTO PROCEDENCIA (PROCEDENCIA_, DESCRIPCION) VALUES (" +
                   std::to_string(codigo) + ", 'x');";
            // Printed when the check fails, to show which codes the table held.
            lista += std::to_string(codigo) + " ";
        }
        web.Exec(sql);
        EXPECT_EQ(Codigo("GetPrimerCodigoLibreProcedenciaMobile"), c.esperado) << lista;
    }
}

// Asking does not reserve anything: the same 3 comes back twice, and only a row holding 3 moves
// the answer on to 5, since 4 is taken.
TEST_F(PrimerCodigoLibreMobileTest, CodeIsNotReservedUntilARowTakesIt) {
    EXPECT_EQ(Codigo("GetPrimerCodigoLibreClienteMobile"), 3);
    EXPECT_EQ(Codigo("GetPrimerCodigoLibreClienteMobile"), 3);
    web.Exec("INSERT INTO CLIENTE (CLIENTE_, NOMBRE) VALUES (3, 'Nuevo');");
    EXPECT_EQ(Codigo("GetPrimerCodigoLibreClienteMobile"), 5);
}

TEST_F(PrimerCodigoLibreMobileTest, SessionWithoutDatabaseGetsTheServersErrorReply) {
    // NewSession drops the logged-in session, so the calls below run without a database.
    web.NewSession();
    const size_t lineas = web.LogMessages().size();
    for (const char* metodo :
         {"GetPrimerCodigoLibreClienteMobile", "GetPrimerCodigoLibreReservaMobile",
          "GetPrimerCodigoLibreProcedenciaMobile"}) {
        const WebReply r = web.Mobile(metodo);
        EXPECT_EQ(r.status, 500) << metodo;
        EXPECT_TRUE(r.json.contains("error")) << r.body;
    }
    // Only the server's own line of each error reply: the methods log nothing.
    const auto log = web.LogMessages();
    // Exactly one new log line per call, three in all.
    ASSERT_EQ(log.size(), lineas + 3);
    for (size_t i = lineas; i < log.size(); ++i) {
        EXPECT_EQ(log[i], "Error del servidor: '' is not a valid integer value");
    }
}

}  // namespace
}  // namespace vivi::test
