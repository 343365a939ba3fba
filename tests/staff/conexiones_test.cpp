/*
 * Unit tests for FGetDatosconexion, StrToInt and MayusculasAscii. They use a RecordingLogger to
 * capture what FGetDatosconexion logs. FGetDatosconexion returns field n of a connection line, and
 * the cases pin down how that line is split.
 */
#include "staff/sesion/conexiones.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_logger.h"

namespace vivi::test {
namespace {

struct CasoCampo {
    std::string entrada;
    int n;
    std::string campo;
};

class FGetDatosconexionTest : public testing::TestWithParam<CasoCampo> {};

// Besides the field, each case checks that nothing was logged.
TEST_P(FGetDatosconexionTest, GivesFieldN) {
    RecordingLogger log;
    const CasoCampo& c = GetParam();
    EXPECT_EQ(staff::FGetDatosconexion(log, c.entrada, static_cast<std::int16_t>(c.n)), c.campo);
    EXPECT_TRUE(log.service().empty());
}

// Commas split fields, and an unquoted blank splits them too. Double quotes keep a blank inside
// one field, a doubled quote inside quotes gives one quote, and an index past the last field gives
// "".
INSTANTIATE_TEST_SUITE_P(
    Entradas, FGetDatosconexionTest,
    testing::Values(CasoCampo{R"("Hotel Playa",0.0.0.0,/srv/h.fdb)", 0, "Hotel Playa"},
                    CasoCampo{R"("Hotel Playa",0.0.0.0,/srv/h.fdb)", 1, "0.0.0.0"},
                    CasoCampo{R"("Hotel Playa",0.0.0.0,/srv/h.fdb)", 2, "/srv/h.fdb"},
                    CasoCampo{R"("Hotel Playa",0.0.0.0,/srv/h.fdb)", 3, ""},
                    CasoCampo{R"("Hotel Playa",0.0.0.0,/srv/h.fdb,1)", 3, "1"},
                    // An unquoted blank splits the description; the fields move on.
                    CasoCampo{"Hotel Playa,0.0.0.0,/srv/h.fdb", 0, "Hotel"},
                    CasoCampo{"Hotel Playa,0.0.0.0,/srv/h.fdb", 1, "Playa"},
                    CasoCampo{"Hotel Playa,0.0.0.0,/srv/h.fdb", 2, "0.0.0.0"},
                    CasoCampo{R"("Casa ""Rural""",srv,"C:\Datos\H.FDB")", 0, R"(Casa "Rural")"},
                    CasoCampo{"", 0, ""}));

// A negative index returns "" and logs one fixed line, with 0 as its first member, that does not
// carry the exception's message.
TEST(FGetDatosconexion, NegativeFieldIsLoggedWithoutTheMessage) {
    RecordingLogger log;
    EXPECT_EQ(staff::FGetDatosconexion(log, "a,b,c", -1), "");
    EXPECT_EQ(log.service(),
              (std::vector<RecordingLogger::Line>{{0, "Error en FGetDatosconexion"}}));
}

TEST(StrToInt, AcceptsWholeDecimalTextOnly) {
    EXPECT_EQ(staff::StrToInt("12"), 12);
    EXPECT_EQ(staff::StrToInt("-1"), -1);
    // Each of these must throw std::invalid_argument: empty text, a leading blank, trailing
    // characters, hex, a decimal point, two signs or a lone sign.
    for (const char* malo : {"", " 1", "1a", "0x1", "1.0", "+-1", "+"})
        EXPECT_THROW(staff::StrToInt(malo), std::invalid_argument) << malo;
}

TEST(MayusculasAscii, LeavesAccentedLettersAlone) {
    // Only ASCII letters are raised; the "ñ" in "montaña" passes through unchanged.
    EXPECT_EQ(staff::MayusculasAscii("hotel montaña"), "HOTEL MONTAñA");
}

}  // namespace
}  // namespace vivi::test
