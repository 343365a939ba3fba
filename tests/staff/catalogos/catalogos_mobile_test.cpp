/*
 * Checks the mobile catalog lists: board types, countries, regions, provinces and payment methods.
 * A parameterized table checks each method's row count, first object, success log line and what it
 * does with the error text the client sent. The single tests cover sort order, NULL values, an
 * empty table, a missing right, calls without a login, a changed password and a database that
 * cannot be opened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "staff/marco/marco_mobile.h"
#include "staff/staff_test_util.h"
#include "support/staff_fixture.h"

namespace vivi::test {
namespace {

using http::Json;

// The extra SQL defaults to empty, so gtest can build the fixture with no arguments.
class CatalogosTest : public testing::Test {
  protected:
    explicit CatalogosTest(std::string_view extra_sql = {}) : web_(extra_sql) { web_.Start(); }
    StaffFixture web_;
};

struct CasoLista {
    const char* metodo;
    Json primero;  // the first object, every value a string
    // The expected number of rows.
    size_t filas;
    std::string exito;  // success line
    std::string error;  // `error` returned when the client sent "del cliente"
};

class CatalogosListaTest : public CatalogosTest, public testing::WithParamInterface<CasoLista> {};

TEST_P(CatalogosListaTest, LoggedInUserGetsEveryRowInOrder) {
    const CasoLista& c = GetParam();
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    auto r = web_.MobileConError(c.metodo, {}, "del cliente");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), c.error);
    ASSERT_EQ(r.Result(1).size(), c.filas) << r.body;
    EXPECT_EQ(r.Result(1)[0], c.primero);
    EXPECT_EQ(web_.LogMessages().back(), c.exito);
}

// Only the board types method empties the client's "del cliente" on success; the other four hand
// it back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Metodos, CatalogosListaTest,
    testing::Values(CasoLista{"GetRegimenesJSONMobile",
                              Json{{"REGIMEN_", "AD"},
                                   {"REGIMEN", "Alojamiento y desayuno"},
                                   {"DESAYUNO", "S"},
                                   {"COMIDA", "N"},
                                   {"CENA", "N"}},
                              4, "Devueltos 4 regímenes.", ""},
                    CasoLista{"GetPaisesJSONMobile", Json{{"PAIS_", "4"}, {"PAIS", "Alemania"}}, 4,
                              "Devueltos 4 países.", "del cliente"},
                    CasoLista{"GetAutonomiasJSONMobile",
                              Json{{"AUTONOMIA_", "1"}, {"PAIS_", "1"}, {"AUTONOMIA", "Andalucía"}},
                              4, "Devueltas 4 autonomías.", "del cliente"},
                    CasoLista{"GetProvinciasJSONMobile",
                              Json{{"PROVINCIA_", "6"},
                                   {"PAIS_", "1"},
                                   {"AUTONOMIA_", "4"},
                                   {"PROVINCIA", "Barcelona"}},
                              6, "Devueltas 6 provincias.", "del cliente"},
                    CasoLista{"GetFormasPagoMobile",
                              Json{{"FORMAPAGO_", "1"}, {"FORMAPAGO", "Efectivo"}}, 3,
                              "Devueltas 3 formas de pago.", "del cliente"}),
    [](const auto& info) { return std::string(info.param.metodo); });

// Keeps the response order, not a sorted one, so tests can check how the service orders rows.
std::vector<std::string> Valores(const Json& filas, const char* clave) {
    std::vector<std::string> v;
    for (const Json& f : filas) v.push_back(f[clave].get<std::string>());
    return v;
}

// Payment method 0 named "Zeta" comes first, which shows payment methods are ordered by code, not
// by name.
TEST_F(CatalogosTest, CountriesComeByNameAndPaymentMethodsByCode) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    EXPECT_EQ(Valores(web_.MobileConError("GetPaisesJSONMobile").Result(1), "PAIS"),
              (std::vector<std::string>{"Alemania", "España", "Francia", "Portugal"}));
    web_.Exec("INSERT INTO FORMAPAGO (FORMAPAGO_, FORMAPAGO) VALUES (0, 'Zeta');");
    EXPECT_EQ(Valores(web_.MobileConError("GetFormasPagoMobile").Result(1), "FORMAPAGO_"),
              (std::vector<std::string>{"0", "1", "2", "3"}));
}

// The new region's NULL country code becomes "0" and its NULL name becomes "".
TEST_F(CatalogosTest, NullCodeIsZeroAndNullNameEmpty) {
    web_.Exec("INSERT INTO AUTONOMIA (AUTONOMIA_, AUTONOMIA, PAIS_) VALUES (9, NULL, NULL);");
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    const Json filas = web_.MobileConError("GetAutonomiasJSONMobile").Result(1);
    ASSERT_EQ(filas.size(), 5u);
    // A NULL name sorts first in ascending order.
    EXPECT_EQ(filas[0], (Json{{"AUTONOMIA_", "9"}, {"PAIS_", "0"}, {"AUTONOMIA", ""}}));
}

// An empty table still counts as success: an empty array and a count of 0 in the log.
TEST_F(CatalogosTest, EmptyTableGivesEmptyArrayAndCountZero) {
    web_.Exec("DELETE FROM FORMAPAGO;");
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    auto r = web_.MobileConError("GetFormasPagoMobile");
    EXPECT_EQ(r.Result(1), Json::array());
    EXPECT_EQ(web_.LogMessages().back(), "Devueltas 0 formas de pago.");
}

// The log line leaves out the refusal reason that the returned error carries.
TEST_F(CatalogosTest, BoardTypesWithoutTheRightAreRefused) {
    ASSERT_EQ(web_.Login("limpieza", "escoba").Result(1), 0);  // PREGIMENES 0
    auto r = web_.MobileConError("GetRegimenesJSONMobile", {}, "del cliente");
    EXPECT_EQ(r.Result(0), "No tiene permiso para consultar los regímenes.");
    EXPECT_EQ(r.Result(1), Json::array());
    EXPECT_EQ(web_.LogMessages().back(), "Error obteniendo regímenes.");
}

// Four methods answer kUsuarioNoValido. Provinces instead keep the client's error and log the
// failed conversion of the empty user id.
TEST_F(CatalogosTest, WithoutLoginKindsAAndBExpireAndProvincesFailOnTheId) {
    for (const char* metodo : {"GetRegimenesJSONMobile", "GetPaisesJSONMobile",
                               "GetAutonomiasJSONMobile", "GetFormasPagoMobile"}) {
        auto r = web_.MobileConError(metodo, {}, "del cliente");
        EXPECT_EQ(r.Result(0), std::string(staff::kUsuarioNoValido)) << metodo;
        EXPECT_EQ(r.Result(1), Json::array()) << metodo;
    }
    auto r = web_.MobileConError("GetProvinciasJSONMobile", {}, "del cliente");
    EXPECT_EQ(r.Result(0), "del cliente");
    EXPECT_EQ(r.Result(1), Json::array());
    EXPECT_EQ(web_.LogMessages().back(),
              "Error obteniendo provincias: '' is not a valid integer value");
}

// A changed password makes the board types fail with the same text in the error and the log, while
// countries still return all four rows.
TEST_F(CatalogosTest, ChangedPasswordStopsBoardTypesButNotCountries) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    web_.SetPassword("admin", "otra");
    auto regimenes = web_.MobileConError("GetRegimenesJSONMobile", {}, "del cliente");
    EXPECT_EQ(regimenes.Result(0), "Error obteniendo regímenes.");
    EXPECT_EQ(regimenes.Result(1), Json::array());
    EXPECT_EQ(web_.LogMessages().back(), "Error obteniendo regímenes.");
    auto paises = web_.MobileConError("GetPaisesJSONMobile", {}, "del cliente");
    EXPECT_EQ(paises.Result(1).size(), 4u);
}

// Swapping the database list after login points the session at a database that cannot be opened.
// The client's error is handed back and the log line starts with the countries prefix.
TEST_F(CatalogosTest, FailingStatementIsLoggedWithItsMessageAndErrorKept) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    web_.SetListaBD({R"("Roto",0.0.0.0,/nowhere/H.FDB)"});
    auto r = web_.MobileConError("GetPaisesJSONMobile", {}, "del cliente");
    EXPECT_EQ(r.Result(0), "del cliente");
    EXPECT_EQ(r.Result(1), Json::array());
    EXPECT_EQ(web_.CallLogMessages().back().rfind("Error obteniendo países: ", 0), 0u);
}

}  // namespace
}  // namespace vivi::test
