/*
 * Tests GetDatosTarifaJSONMobile, which returns one rate as JSON after a staff login. A season
 * rate gives its price rows and one season per night. An advanced rate gives prices, supplements
 * and the periods of each night. Each test logs in through StaffFixture, then calls Datos, which
 * also checks that the reply's error text matches the log. A parameterised suite traces the night
 * lists for overlapping periods, gaps, departure times and empty stays. The last tests cover flag
 * case, unknown codes, a missing standard rate and refused sessions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "staff/marco/marco_mobile.h"
#include "support/staff_fixture.h"

namespace vivi::test {
namespace {

using http::Json;

// Beside the sample's season rate 1 (the standard one) and advanced rate 2 (periods 1-4):
// advanced rate 7 with prices in June (10), July-August (11), 2 July alone (12) and
// 2 September alone (13), supplements only in July-August; rate 8 whose flags are
// lower-case.
constexpr std::string_view kExtra = R"(
INSERT INTO TARIFA_VESTORA (TARIFA_, TARIFA, AVANZADA, IVA_INC) VALUES (7, 'Prueba', 'S', 'N');
INSERT INTO TARIFA_VESTORA (TARIFA_, TARIFA, AVANZADA, IVA_INC) VALUES (8, 'Minúsculas', 's', 's');
INSERT INTO PERIODO (PERIODO_, FECHA_INI, FECHA_FIN) VALUES (10, DATE '2026-06-01', DATE '2026-06-30');
INSERT INTO PERIODO (PERIODO_, FECHA_INI, FECHA_FIN) VALUES (11, DATE '2026-07-01', DATE '2026-08-31');
INSERT INTO PERIODO (PERIODO_, FECHA_INI, FECHA_FIN) VALUES (12, DATE '2026-07-02', DATE '2026-07-02');
INSERT INTO PERIODO (PERIODO_, FECHA_INI, FECHA_FIN) VALUES (13, DATE '2026-09-02', DATE '2026-09-02');
INSERT INTO TARIFA_AV_PRECIOS (TARIFA_, PERIODO_, TIPOHAB_, REGIMEN_, PRECIO) VALUES (7, 10, 'DOB', 'AD', 50);
INSERT INTO TARIFA_AV_PRECIOS (TARIFA_, PERIODO_, TIPOHAB_, REGIMEN_, PRECIO) VALUES (7, 11, 'DOB', 'AD', 60.5);
INSERT INTO TARIFA_AV_PRECIOS (TARIFA_, PERIODO_, TIPOHAB_, REGIMEN_, PRECIO) VALUES (7, 12, 'DOB', 'AD', 65);
INSERT INTO TARIFA_AV_PRECIOS (TARIFA_, PERIODO_, TIPOHAB_, REGIMEN_, PRECIO) VALUES (7, 13, 'DOB', 'AD', 70);
INSERT INTO TARIFA_AV_SUPLEMENTOS (TARIFA_, PERIODO_, TIPOHAB_, REGIMEN_, SUPLETORIO) VALUES (7, 11, 'DOB', 'AD', 9);
)";

// Keys come back in the order the object yields them, and the tests compare them against the
// reply's key order.
std::vector<std::string> Claves(const Json& objeto) {
    std::vector<std::string> v;
    for (const auto& [clave, valor] : objeto.items()) v.push_back(clave);
    return v;
}

class TarifasTest : public testing::Test {
  protected:
    // The fixture adds kExtra to the sample and starts the service in the constructor, so every
    // test begins with a running service.
    TarifasTest() : web_(kExtra) { web_.Start(); }

    // The rate object; the call's `error` comes back empty on success and with the logged
    // failure otherwise.
    Json Datos(int tarifa, const std::string& entrada, const std::string& salida) {
        auto r = web_.MobileConError("GetDatosTarifaJSONMobile",
                                     {std::to_string(tarifa), entrada, salida}, "del cliente");
        EXPECT_EQ(r.status, 200) << r.body;
        // The first result is the error text. It is empty when a rate object came back, and
        // otherwise it equals the last logged message.
        EXPECT_EQ(r.Result(0), r.Result(1).empty() ? web_.LogMessages().back() : "");
        return r.Result(1);
    }

    StaffFixture web_;
};

TEST_F(TarifasTest, StandardSeasonRateGivesItsPricesAndTheSeasonOfEachNight) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    // Code 0 asks for the standard rate, which turns out to be rate 1. The nights of 29 and 30
    // June and 1 July give seasons 2, 2 and 3, each followed by a dash.
    const Json d = Datos(0, "2026-06-29", "2026-07-02");
    EXPECT_EQ(Claves(d), (std::vector<std::string>{"TARIFA_", "AVANZADA", "IVA_INC", "TARIFAS",
                                                   "TEMPORADAS"}));
    EXPECT_EQ(d["TARIFA_"], "1");
    EXPECT_EQ(d["AVANZADA"], "N");
    EXPECT_EQ(d["IVA_INC"], "S");
    EXPECT_EQ(d["TEMPORADAS"], "2-2-3-");
    ASSERT_EQ(d["TARIFAS"].size(), 9u);
    const Json esperado{{"TEMPORADA_", "1"},     {"TARIFA_", "1"},        {"REGIMEN_", "AD"},
                        {"TIPOHAB_", "DOB"},     {"PRECIO", "70"},        {"SUPLETORIO", "20"},
                        {"USOINDIVIDUAL", "10"}, {"CUNA", "0"},           {"MASCOTA", "10"},
                        {"TERCERHUESPED", "25"}, {"CUARTOHUESPED", "25"}, {"NINO", "15"}};
    EXPECT_NE(std::find(d["TARIFAS"].begin(), d["TARIFAS"].end(), esperado), d["TARIFAS"].end())
        << d["TARIFAS"].dump();
    EXPECT_EQ(web_.LogMessages().back(), "Devueltas 9 tarifas.");
}

TEST_F(TarifasTest, AdvancedRateGivesPricesWithTheirSupplementsAndPeriodsPerNight) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    // Rate 2 over the nights of 30 June, 1 July and 2 July gives periods 1, 2 and 2. Unlike
    // seasons, periods are joined without a trailing dash.
    const Json d = Datos(2, "2026-06-30", "2026-07-03");
    EXPECT_EQ(Claves(d),
              (std::vector<std::string>{"TARIFA_", "AVANZADA", "IVA_INC", "PERIODOS",
                                        "PERIODOS_SUPLEMENTOS", "TARIFAS", "SUPLEMENTOS"}));
    EXPECT_EQ(d["TARIFA_"], "2");
    EXPECT_EQ(d["AVANZADA"], "S");
    EXPECT_EQ(d["PERIODOS"], "1-2-2");
    EXPECT_EQ(d["PERIODOS_SUPLEMENTOS"], "1-2-2");
    const long long precios =
        web_.Scalar("SELECT COUNT(*) FROM TARIFA_AV_PRECIOS WHERE TARIFA_ = 2");
    // Every price row of rate 2 is returned once, whether or not it has supplements.
    EXPECT_EQ(d["TARIFAS"].size(), static_cast<size_t>(precios));
    ASSERT_EQ(d["SUPLEMENTOS"].size(), 4u);
    EXPECT_EQ(
        Claves(d["SUPLEMENTOS"][0]),
        (std::vector<std::string>{"PERIODO_", "REGIMEN_", "TIPOHAB_", "SUPLETORIO", "USOINDIVIDUAL",
                                  "CUNA", "MASCOTA", "TERCERHUESPED", "CUARTOHUESPED", "NINO"}));
    const Json con_suplementos{
        {"PERIODO_", "1"},   {"TARIFA_", "2"},        {"REGIMEN_", "AD"},      {"TIPOHAB_", "DOB"},
        {"PRECIO", "80"},    {"SUPLETORIO", "20"},    {"USOINDIVIDUAL", "10"}, {"CUNA", "5"},
        {"MASCOTA", "12,5"}, {"TERCERHUESPED", "25"}, {"CUARTOHUESPED", "25"}, {"NINO", "15"}};
    // A price with no matching supplement row still appears, with every supplement field empty.
    const Json sin_suplementos{{"PERIODO_", "1"},     {"TARIFA_", "2"},      {"REGIMEN_", "AD"},
                               {"TIPOHAB_", "IND"},   {"PRECIO", "60"},      {"SUPLETORIO", ""},
                               {"USOINDIVIDUAL", ""}, {"CUNA", ""},          {"MASCOTA", ""},
                               {"TERCERHUESPED", ""}, {"CUARTOHUESPED", ""}, {"NINO", ""}};
    for (const Json& esperado : {con_suplementos, sin_suplementos}) {
        EXPECT_NE(std::find(d["TARIFAS"].begin(), d["TARIFAS"].end(), esperado), d["TARIFAS"].end())
            << esperado.dump();
    }
    EXPECT_EQ(web_.LogMessages().back(), "Devueltas " + std::to_string(precios) + " tarifas.");
}

struct CasoNoches {
    const char* nombre;
    int tarifa;
    std::string entrada, salida;
    const char* clave;
    // More than one list is allowed where a night in two periods may list them in either order.
    std::vector<std::string> admitidos;  // the night list, any of these
};

class TarifasNochesTest : public TarifasTest, public testing::WithParamInterface<CasoNoches> {};

TEST_P(TarifasNochesTest, NightList) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    const CasoNoches& c = GetParam();
    const Json d = Datos(c.tarifa, c.entrada, c.salida);
    ASSERT_TRUE(d.contains(c.clave)) << d.dump();
    const std::string lista = d[c.clave].get<std::string>();
    EXPECT_NE(std::find(c.admitidos.begin(), c.admitidos.end(), lista), c.admitidos.end()) << lista;
}

// For rate 7, the night of 2 July lies in both 11 and 12, which are joined by a slash. Only period
// 11 has supplements. For 31 August to 3 September the nights give 11, none, 13 and none, so
// "11--13-". Departing at noon counts the departure day as a night, while departing at midnight
// does not.
INSTANTIATE_TEST_SUITE_P(
    Casos, TarifasNochesTest,
    testing::Values(
        CasoNoches{"TwoPeriodsOnANightAreJoinedBySlash",
                   7,
                   "2026-06-30",
                   "2026-07-03",
                   "PERIODOS",
                   {"10-11-11/12", "10-11-12/11"}},
        // The first night has no supplement period and leaves no trace.
        CasoNoches{"LeadingNightWithoutPeriodVanishes",
                   7,
                   "2026-06-30",
                   "2026-07-03",
                   "PERIODOS_SUPLEMENTOS",
                   {"11-11"}},
        CasoNoches{"GapInTheMiddleAndAtTheEndLeaveEmptyEntries",
                   7,
                   "2026-08-31",
                   "2026-09-04",
                   "PERIODOS",
                   {"11--13-"}},
        CasoNoches{"DepartureAtNoonAddsItsNight",
                   1,
                   "2026-07-01",
                   "2026-07-03 12:00:00",
                   "TEMPORADAS",
                   {"3-3-3-"}},
        CasoNoches{
            "DepartureAtMidnightDoesNot", 1, "2026-07-01", "2026-07-03", "TEMPORADAS", {"3-3-"}},
        CasoNoches{"YearWithoutCalendarGivesEmptyEntries",
                   1,
                   "2028-01-01",
                   "2028-01-03",
                   "TEMPORADAS",
                   {"--"}},
        CasoNoches{
            "NoNightWhenDepartureIsNotLater", 2, "2026-07-03", "2026-07-03", "PERIODOS", {""}},
        CasoNoches{"NoNightForASeasonRate", 1, "2026-07-03", "2026-07-01", "TEMPORADAS", {""}}),
    [](const auto& info) { return std::string(info.param.nombre); });

// Rate 8's flags are lower-case 's', which the code treats as not set, so it is handled as a
// season rate with no VAT included and no PERIODOS key.
TEST_F(TarifasTest, LowerCaseFlagsMakeASeasonRateWithoutVat) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    const Json d = Datos(8, "2026-07-01", "2026-07-02");
    EXPECT_EQ(d["AVANZADA"], "N");
    EXPECT_EQ(d["IVA_INC"], "N");
    EXPECT_FALSE(d.contains("PERIODOS"));
    EXPECT_EQ(d["TEMPORADAS"], "3-");
}

// An unknown code still yields a season-rate object, with an empty code, no rows, and the seasons
// of the stay (two nights of season 3).
TEST_F(TarifasTest, UnknownOrNegativeCodeIsASeasonRateWithoutRows) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    for (int codigo : {99, -1}) {
        const Json d = Datos(codigo, "2026-07-01", "2026-07-03");
        EXPECT_EQ(d, (Json{{"TARIFA_", ""},
                           {"AVANZADA", "N"},
                           {"IVA_INC", "N"},
                           {"TARIFAS", Json::array()},
                           {"TEMPORADAS", "3-3-"}}))
            << codigo;
        EXPECT_EQ(web_.LogMessages().back(), "Devueltas 0 tarifas.");
    }
}

// A standard rate set to 0, to a non-number, or missing entirely means code 0 cannot be resolved,
// so the reply is an empty object and the failure is logged.
TEST_F(TarifasTest, NoUsableStandardRateFailsWithAnEmptyObject) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    for (const char* cambio :
         {"UPDATE CONFIG SET OPTIONVALUE = '0' WHERE OPTIONNAME = 'TarifaEstandar';",
          "UPDATE CONFIG SET OPTIONVALUE = 'uno' WHERE OPTIONNAME = 'TarifaEstandar';",
          "DELETE FROM CONFIG WHERE OPTIONNAME = 'TarifaEstandar';"}) {
        web_.Exec(cambio);
        EXPECT_EQ(Datos(0, "2026-07-01", "2026-07-03"), Json::object()) << cambio;
        EXPECT_EQ(web_.LogMessages().back(), "Error obteniendo tarifas.") << cambio;
    }
}

// Without a login, the error is kUsuarioNoValido. A user without rate permission gets the refusal
// text. Both get an empty object.
TEST_F(TarifasTest, RefusedAndExpiredSessionsGetAnEmptyObject) {
    auto sin_login = web_.MobileConError("GetDatosTarifaJSONMobile",
                                         {"1", "2026-07-01", "2026-07-03"}, "del cliente");
    EXPECT_EQ(sin_login.Result(0), std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(sin_login.Result(1), Json::object());

    ASSERT_EQ(web_.Login("limpieza", "escoba").Result(1), 0);  // PTARIFAS 0
    auto r = web_.MobileConError("GetDatosTarifaJSONMobile", {"1", "2026-07-01", "2026-07-03"},
                                 "del cliente");
    EXPECT_EQ(r.Result(0), "No tiene permiso para consultar las tarifas");
    EXPECT_EQ(r.Result(1), Json::object());
    EXPECT_EQ(web_.LogMessages().back(), "Error obteniendo tarifas.");
}

}  // namespace
}  // namespace vivi::test
