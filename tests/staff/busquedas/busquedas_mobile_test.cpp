/*
 * Checks the mobile customer and agency searches against the sample database plus the kExtra rows.
 * BusquedasTest starts one StaffFixture per test, and Codigos sends a method its single pattern
 * and returns one key's values sorted as text. The parameterized cases check how a customer
 * pattern matches the joined full name. The fixed tests check the exact objects returned, the
 * success and refusal log lines, and what happens without a login, after a password change and
 * with an oversized pattern.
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

// Beside the sample's customers 1 (José Ángel Núñez Ibáñez, no rate), 2 (María Luisa
// Peña Gómez) and 4 (no second surname) and agency 1 (Viajes Álamo).
constexpr std::string_view kExtra = R"(
INSERT INTO CLIENTE (CLIENTE_, NOMBRE, APELLIDO1, APELLIDO2, TARIFA_, DTO_ESTANCIA, DTO_SUPLEMENTOS, DTO_GASTOS)
  VALUES (10, 'José', 'García', 'López', 2, 12.5, 0, NULL);
INSERT INTO CLIENTE (CLIENTE_, NOMBRE, APELLIDO1, APELLIDO2) VALUES (11, 'Ana', 'O''Brien', 'Smith');
INSERT INTO CLIENTE (CLIENTE_, NOMBRE, APELLIDO1, APELLIDO2) VALUES (12, 'Pedro', NULL, 'Ruiz');
INSERT INTO AGENCIA (AGENCIA_, NOMBRE, TARIFA_, DTO_ESTANCIA, DTO_SUPLEMENTOS, DTO_GASTOS)
  VALUES (12, 'Hotelbeds', NULL, NULL, 2.25, 1);
INSERT INTO AGENCIA (AGENCIA_, NOMBRE) VALUES (112, 'Otra');
INSERT INTO AGENCIA (AGENCIA_, NOMBRE) VALUES (5, 'Viajes 12 Meses');
INSERT INTO AGENCIA (AGENCIA_, NOMBRE) VALUES (6, NULL);
)";

// Each test gets a fresh fixture, so rows inserted or rights changed in one test never reach
// another.
class BusquedasTest : public testing::Test {
  protected:
    // The fixture takes kExtra before Start, so the extra customers and agencies exist before the
    // first request.
    BusquedasTest() : web_(kExtra) { web_.Start(); }

    // Sends `patron` as the only argument, expects HTTP 200, and gathers `clave` from every object
    // in the returned array. Sorting makes the check independent of the order the service returns.
    std::vector<std::string> Codigos(const char* metodo, const std::string& patron,
                                     const char* clave) {
        auto r = web_.MobileConError(metodo, {patron});
        EXPECT_EQ(r.status, 200) << r.body;
        std::vector<std::string> v;
        for (const Json& f : r.Result(1)) v.push_back(f[clave].get<std::string>());
        // The sort is by text, so codes 1, 10, 11 and 2 come back as {"1", "10", "11", "2"}, the
        // order every case below must use.
        std::sort(v.begin(), v.end());
        return v;
    }

    StaffFixture web_;
};

// One customer search case: `nombre` names the test instance, `patron` is sent as typed, and
// `codigos` is the expected result.
struct CasoPatron {
    const char* nombre;
    std::string patron;
    std::vector<std::string> codigos;  // sorted as text
};

class ClientesPatronTest : public BusquedasTest, public testing::WithParamInterface<CasoPatron> {};

TEST_P(ClientesPatronTest, FindsCustomersWhoseFullNameContainsThePattern) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    EXPECT_EQ(Codigos("getClientesJSON", GetParam().patron, "CLIENTE_"), GetParam().codigos);
}

// Worked cases: "j_s" matches "jos" in both Josés (1 and 10). "ana o'brien s" only matches if the
// parts are joined by single blanks in the order name, first surname, second surname. "garc "
// fails because "García" follows "garc" with "í", not a blank.
INSTANTIATE_TEST_SUITE_P(
    Patrones, ClientesPatronTest,
    testing::Values(CasoPatron{"LowerCaseFindsUpperCasedName", "gar", {"10"}},
                    // A NULL name part makes the whole name NULL: customers 4 and 12 never match.
                    CasoPatron{"EmptyPatternGivesEveryFullName", "", {"1", "10", "11", "2"}},
                    CasoPatron{"PercentIsAWildcard", "%", {"1", "10", "11", "2"}},
                    CasoPatron{"UnderscoreIsAWildcard", "j_s", {"1", "10"}},
                    CasoPatron{"BlankJoinsTheNameParts", "ana o'brien s", {"11"}},
                    CasoPatron{"QuoteIsSearchedAsItself", "o'b", {"11"}},
                    CasoPatron{"PatternIsNeverPartOfTheStatement", "x' OR '1'='1", {}},
                    CasoPatron{"NotTrimmed", "garc ", {}}),
    [](const auto& info) { return std::string(info.param.nombre); });

// Shows how the values are turned into text: 12.5 becomes "12,5", NULL DTO_GASTOS and a zero
// discount both become "0", and missing phones become "". The "del cliente" error sent by the
// client comes back emptied on success.
TEST_F(BusquedasTest, CustomerObjectCarriesContactRateAndDiscounts) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    auto r = web_.MobileConError("getClientesJSON", {"garc"}, "del cliente");
    EXPECT_EQ(r.Result(0), "");
    EXPECT_EQ(r.Result(1), Json::array({Json{{"CLIENTE_", "10"},
                                             {"NOMBRE", "José"},
                                             {"APELLIDO1", "García"},
                                             {"APELLIDO2", "López"},
                                             {"TLFFIJO", ""},
                                             {"TLFMOVIL", ""},
                                             {"EMAIL_CLIENTE", ""},
                                             {"TARIFA_CLIENTE", "2"},
                                             {"DTO_ESTANCIA_CLIENTE", "12,5"},
                                             {"DTO_SUPLEMENTOS_CLIENTE", "0"},
                                             {"DTO_GASTOS_CLIENTE", "0"}}}));
    EXPECT_EQ(web_.LogMessages().back(), "Devueltos 1 clientes.");

    // Customer 1 has no rate, so TARIFA_CLIENTE is "", while its email comes through as stored.
    const Json sin_tarifa = web_.MobileConError("getClientesJSON", {"ngel"}).Result(1);
    ASSERT_EQ(sin_tarifa.size(), 1u);
    EXPECT_EQ(sin_tarifa[0]["TARIFA_CLIENTE"], "");
    EXPECT_EQ(sin_tarifa[0]["EMAIL_CLIENTE"], "jose.nunez@example.com");
}

// "12" matches code 12, code 112 and the name "Viajes 12 Meses". "12 h" matches only agency 12,
// which shows that code and name are searched as "12 Hotelbeds". Agency 6's NULL name keeps it out
// even for the empty pattern.
TEST_F(BusquedasTest, AgencyIsMatchedByCodeAndName) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    EXPECT_EQ(Codigos("getAgenciasJSON", "12", "AGENCIA_"),
              (std::vector<std::string>{"112", "12", "5"}));
    EXPECT_EQ(Codigos("getAgenciasJSON", "12 h", "AGENCIA_"), (std::vector<std::string>{"12"}));
    // A NULL name never matches, not even the empty pattern.
    EXPECT_EQ(Codigos("getAgenciasJSON", "", "AGENCIA_"),
              (std::vector<std::string>{"1", "112", "12", "5"}));
    EXPECT_EQ(web_.LogMessages().back(), "Devueltas 4 agencias.");
}

// Unlike the customer object, DTO_GASTOS comes before DTO_SUPLEMENTOS. A NULL rate becomes "", a
// NULL stay discount becomes "0", and 2.25 becomes "2,25".
TEST_F(BusquedasTest, AgencyObjectKeepsItsOwnOrderOfDiscounts) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    auto r = web_.MobileConError("getAgenciasJSON", {"hotelbeds"});
    EXPECT_EQ(r.Result(1), Json::array({Json{{"AGENCIA_", "12"},
                                             {"NOMBRE", "Hotelbeds"},
                                             {"TARIFA_", ""},
                                             {"DTO_ESTANCIA", "0"},
                                             {"DTO_GASTOS", "1"},
                                             {"DTO_SUPLEMENTOS", "2,25"}}}));
}

// The refusal text goes into the error and the array is empty. The agency log line drops the final
// period, while the customer one keeps it.
TEST_F(BusquedasTest, RefusalsKeepTheirTextInErrorAndLogTheRaisedOne) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);  // PAGENCIAS 0
    auto agencias = web_.MobileConError("getAgenciasJSON", {"v"}, "del cliente");
    EXPECT_EQ(agencias.Result(0), "No tiene permiso para consultar las agencias.");
    EXPECT_EQ(agencias.Result(1), Json::array());
    EXPECT_EQ(web_.LogMessages().back(),
              "Error obteniendo agencias: No tiene permiso para consultar las agencias");

    web_.SetPermiso("recepcion", "PCLIENTES", 7);
    auto clientes = web_.MobileConError("getClientesJSON", {"gar"}, "del cliente");
    EXPECT_EQ(clientes.Result(0), "No tiene permiso para consultar los clientes.");
    EXPECT_EQ(clientes.Result(1), Json::array());
    EXPECT_EQ(web_.LogMessages().back(),
              "Error obteniendo clientes: No tiene permiso para consultar los clientes.");
}

// With no session the search returns kUsuarioNoValido and no rows.
TEST_F(BusquedasTest, WithoutLoginNothingIsSearched) {
    auto r = web_.MobileConError("getClientesJSON", {""}, "del cliente");
    EXPECT_EQ(r.Result(0), std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(r.Result(1), Json::array());
}

// Once the stored password no longer matches the session's, both the error and the log get the
// "Error obteniendo clientes: " prefix.
TEST_F(BusquedasTest, ChangedPasswordIsLoggedAndReported) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    web_.SetPassword("admin", "otra");
    auto r = web_.MobileConError("getClientesJSON", {""}, "del cliente");
    EXPECT_EQ(r.Result(0), "Error obteniendo clientes: " + std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(r.Result(1), Json::array());
    EXPECT_EQ(web_.LogMessages().back(),
              "Error obteniendo clientes: " + std::string(staff::kUsuarioNoValido));
}

// A 1000-character pattern still returns HTTP 200, just with an empty array.
TEST_F(BusquedasTest, PatternLongerThanAnyNameFindsNothing) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    auto r = web_.MobileConError("getClientesJSON", {std::string(1000, 'a')});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(1), Json::array());
}

}  // namespace
}  // namespace vivi::test
