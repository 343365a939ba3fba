/*
 * Checks how the next invoice number of series 1 is chosen. The start comes from the
 * CodigoInicialS1 setting of CONFIG in any section, or is 1 when the setting is missing. The
 * number is the larger of that start and the highest FACTURA_ of series '1' plus one. Each case
 * builds its fixture from its own SQL and issues one cancellation invoice to read the identifier:
 * the series, "/", and the number padded to seven digits.
 */
#include <gtest/gtest.h>

#include <string>

#include "billing/facturas/facturas_web.h"

namespace vivi {
namespace {

// The cancellation of the sample's provisional reservation 1, invoiced on 20 May 2026.
const std::vector<std::string> kAnulacion = {"1", "SINH", "125", "2026-05-20", "2", "1"};

// One numbering case: its test name, the SQL run on the sample before the call, and the expected
// identifier.
struct CasoNumeracion {
    const char* nombre;
    const char* sql;  // settings and invoices already issued
    const char* identificador;
};

class NumeracionTest : public ::testing::TestWithParam<CasoNumeracion> {};

TEST_P(NumeracionTest, NextNumberOfSeries1) {
    test::FacturasWeb f(GetParam().sql);
    EXPECT_EQ(f.Texto("FacturarAnulacion", kAnulacion), GetParam().identificador);
}

// Worked cases with start 500: a highest number of 499 gives 500, 500 gives 501, and 731 (with 12
// also present) gives 732. Series '2' and '10' do not count toward series '1'. Each case's nombre
// becomes its test name as it stands.
INSTANTIATE_TEST_SUITE_P(
    Casos, NumeracionTest,
    ::testing::Values(
        CasoNumeracion{"WithoutSettingOrInvoicesStartsAtOne",
                       "DELETE FROM CONFIG WHERE OPTIONNAME = 'CodigoInicialS1';", "1/0000001"},
        CasoNumeracion{"StartsAtCodigoInicialS1",
                       "UPDATE CONFIG SET OPTIONVALUE = '500' WHERE OPTIONNAME = "
                       "'CodigoInicialS1';",
                       "1/0000500"},
        CasoNumeracion{"SettingFoundInAnySection",
                       "DELETE FROM CONFIG WHERE OPTIONNAME = 'CodigoInicialS1';"
                       "INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE) "
                       "VALUES ('Otra', 'CodigoInicialS1', '70');",
                       "1/0000070"},
        CasoNumeracion{"HighestBelowStartGivesStart",
                       "UPDATE CONFIG SET OPTIONVALUE = '500' WHERE OPTIONNAME = "
                       "'CodigoInicialS1';"
                       "INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_) VALUES ('1', 499);",
                       "1/0000500"},
        CasoNumeracion{"HighestEqualToStartGivesNext",
                       "UPDATE CONFIG SET OPTIONVALUE = '500' WHERE OPTIONNAME = "
                       "'CodigoInicialS1';"
                       "INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_) VALUES ('1', 500);",
                       "1/0000501"},
        CasoNumeracion{"HighestAboveStartGivesNext",
                       "UPDATE CONFIG SET OPTIONVALUE = '500' WHERE OPTIONNAME = "
                       "'CodigoInicialS1';"
                       "INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_) VALUES ('1', 731);"
                       "INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_) VALUES ('1', 12);",
                       "1/0000732"},
        CasoNumeracion{"OtherSeriesDoNotCount",
                       "INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_) VALUES ('2', 900);"
                       "INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_) VALUES ('10', 901);",
                       "1/0000001"},
        CasoNumeracion{"NumberBeyondSevenDigitsWrittenWhole",
                       "INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_) VALUES ('1', 12345678);",
                       "1/12345679"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// A start that is not a number ends the call with status 500 rather than the refusal text, and
// neither the header nor the reservation's mark stays.
TEST(Numeracion, StartThatIsNoNumberEndsTheCallWithNothingWritten) {
    test::FacturasWeb f(
        "UPDATE CONFIG SET OPTIONVALUE = 'cien' WHERE OPTIONNAME = "
        "'CodigoInicialS1';");
    auto r = f.web().Call("FacturarAnulacion", kAnulacion);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(f.Scalar("SELECT COUNT(*) FROM FACTURA_VESTORA"), 0);
    EXPECT_EQ(f.Scalar("SELECT COUNT(*) FROM RESERVA_PROVISIONAL WHERE NUMFAC_ANULACION IS NOT "
                       "NULL"),
              0);
}

// Both invoicing methods, and both kinds, draw numbers from the same series one after another.
TEST(Numeracion, EachInvoiceTakesTheNextNumber) {
    test::FacturasWeb f;
    EXPECT_EQ(f.Texto("FacturarAnulacion", kAnulacion), "1/0000001");
    EXPECT_EQ(f.Texto("Facturar", {"1", "SINH", "2026-05-20", "2", "1", "176", "0"}), "1/0000002");
    EXPECT_EQ(f.Texto("FacturarAnulacion", {"1", "CONH", "50", "2026-05-20", "2", "1"}),
              "1/0000003");
}

}  // namespace
}  // namespace vivi
