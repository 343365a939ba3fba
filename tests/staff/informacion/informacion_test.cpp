/*
 * Tests the mobile information calls. These are: the service version with the moment of the call;
 * the employee list and structure version of a database chosen by its description; their failures
 * on an unknown description or a database that will not open; and the hotel configuration. Only
 * GetConfiguracionVestora is called after a login, in two of its three tests. The two
 * description-based calls share their failure tests through PorDescripcionTest, whose parameter
 * also gives the empty payload each must return.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "build_info.h"
#include "core/time/clock.h"
#include "core/time/datetime.h"
#include "staff/marco/marco_mobile.h"
#include "staff/staff_test_util.h"
#include "support/staff_fixture.h"

namespace vivi::test {
namespace {

using http::Json;

TEST(GetVersionServicioJSON, GivesTheServiceVersionAndTheMomentOfTheCall) {
    StaffFixture web;
    web.Start();
    // The clock is reset before the first assertion, because a failing ASSERT returns at once and
    // would leave the frozen time set.
    clock::SetNowForTesting(ToTimePoint(EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 42)));
    auto r = web.MobileConError("getVersionServicioJSON", {}, "del cliente");
    clock::SetNowForTesting(std::nullopt);
    ASSERT_EQ(r.status, 200) << r.body;
    // Zero-filled, so a version string with fewer than four numbers still gives "0" for the
    // missing parts.
    unsigned v[4] = {0, 0, 0, 0};
    std::sscanf(VIVI_PRODUCT_VERSION, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
    // The moment is given as day/month/year hours:minutes, so the 42 seconds are dropped. The
    // version parts are strings, and the URLs are empty.
    Json esperado = {{"fecha", "07/03/2026 09:05"},         {"urlActualizacion", ""},
                     {"urlInstruccionesActualizacion", ""}, {"urlInstalacion", ""},
                     {"urlInstruccionesInstalacion", ""},   {"major", std::to_string(v[0])},
                     {"minor", std::to_string(v[1])},       {"release", std::to_string(v[2])},
                     {"build", std::to_string(v[3])}};
    EXPECT_EQ(r.Result(0), "");
    EXPECT_EQ(r.Result(1).dump(), esperado.dump());  // keys in order
}

// Two users besides the sample's, so that the order by name shows.
constexpr std::string_view kMasUsuarios = R"SQL(
INSERT INTO USR_VESTORA (LOGIN, PASS, NOMBRE, PRESERVAS, PCLIENTES, PAGENCIAS, PHABITACIONES)
  VALUES ('zoe', 'x', 'Alba Ruiz', 1, 2, 3, 4);
)SQL";

// The carets are gone from the logged description, and its mixed case still finds the sample's
// database. Users are sorted by name, not login: 'zoe', named Alba Ruiz, lands second after
// Administrador. Rights come back as strings.
TEST(GetEmpleados, ListsTheUsersByNameWithoutLoginMatchingTheDescriptionInAnyCase) {
    StaffFixture web(kMasUsuarios);
    web.Start();
    auto r = web.MobileConError("getEmpleados", {"hotel ^sol Y^ MAR"}, "del cliente");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "");
    const Json& lista = r.Result(1);
    ASSERT_EQ(lista.size(), 4u) << lista.dump();
    std::vector<std::string> nombres;
    for (const auto& u : lista) nombres.push_back(u["nombre"]);
    EXPECT_EQ(nombres, (std::vector<std::string>{"Administrador", "Alba Ruiz", "Begoña Martín",
                                                 "Lucía Fernández"}));
    EXPECT_EQ(lista[1].dump(), Json({{"login", "zoe"},
                                     {"nombre", "Alba Ruiz"},
                                     {"preservas", "1"},
                                     {"pclientes", "2"},
                                     {"pagencias", "3"},
                                     {"phabitaciones", "4"}})
                                   .dump());
    // These are the sample users' own PHABITACIONES values, 15 and 10, so each user keeps their
    // own rights.
    EXPECT_EQ(lista[0]["phabitaciones"], "15");
    EXPECT_EQ(lista[3]["phabitaciones"], "10");
    const auto log = web.LogMessages();
    // This is second to last, because the count line follows it.
    EXPECT_EQ(log[log.size() - 2],
              "Vestora Mobile. Consultando empleados de la base de datos: hotel sol Y MAR");
    EXPECT_EQ(log.back(), "Vestora Mobile. Devueltos 4 empleados");
}

// One case has a name for the test id, SQL applied to the sample before start, and the expected
// payload.
struct CasoVersion {
    std::string nombre;
    std::string sql;
    Json esperado;
};

class GetVersionBDTest : public testing::TestWithParam<CasoVersion> {};

TEST_P(GetVersionBDTest, GivesTheStructureVersionOfTheDatabase) {
    StaffFixture web(GetParam().sql);
    web.Start();
    auto r = web.MobileConError("getVersionBD", {std::string(StaffFixture::kHotel)}, "x");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "");
    EXPECT_EQ(r.Result(1).dump(), GetParam().esperado.dump());
    // The same success line is logged even when APP_VERSION is empty.
    EXPECT_EQ(web.LogMessages().back(), "Obtenida versión de la base de datos correctamente.");
}

INSTANTIATE_TEST_SUITE_P(
    Casos, GetVersionBDTest,
    testing::Values(
        CasoVersion{"Sample", "",
                    Json{{"major", "1"}, {"minor", "0"}, {"release", "0"}, {"build", "0"}}},
        CasoVersion{"Empty", "DELETE FROM APP_VERSION;", Json::object()},
        // One key holds one value: the first row's stands.
        CasoVersion{"TwoRows", "INSERT INTO APP_VERSION VALUES (2, 5, 1, 30);",
                    Json{{"major", "1"}, {"minor", "0"}, {"release", "0"}, {"build", "0"}}}),
    [](const auto& info) { return info.param.nombre; });

// The method name, plus the empty payload it must give on failure: an array for the list, an
// object for the version.
struct CasoFallo {
    std::string metodo;
    Json vacio;
};

class PorDescripcionTest : public testing::TestWithParam<CasoFallo> {};

// "Otro hotel" matches no entry, so the fixed not-found text replaces the client's error and is
// also the logged line.
TEST_P(PorDescripcionTest, UnknownDescriptionIsReportedAndLogged) {
    StaffFixture web;
    web.Start();
    auto r = web.MobileConError(GetParam().metodo, {"Otro hotel"}, "del cliente");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), std::string(staff::kBDNoEncontrada));
    EXPECT_EQ(r.Result(1), GetParam().vacio);
    EXPECT_EQ(web.LogMessages().back(), std::string(staff::kBDNoEncontrada));
}

TEST_P(PorDescripcionTest, DatabaseThatDoesNotOpenFailsOnItsFirstStatement) {
    StaffFixture web;
    // Each list entry is "description,host,path". "Perdido" points at a path that does not exist,
    // next to the fixture's own hotel.
    web.SetListaBD({web.EntradaHotel(StaffFixture::kHotel), "Perdido,0.0.0.0,/no/existe.fdb"});
    web.Start();
    auto r = web.MobileConError(GetParam().metodo, {"Perdido"}, "");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string error = r.Result(0);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(r.Result(1), GetParam().vacio);
    const auto log = web.CallLogMessages();
    // rfind at 0 checks a prefix: the open error names host:path, and the driver's text after it
    // varies.
    EXPECT_EQ(log[log.size() - 2].rfind("Error abriendo BD 0.0.0.0:/no/existe.fdb: ", 0), 0u)
        << log[log.size() - 2];
    // Each method logs its own prefix before the same error it returns.
    const std::string interno =
        GetParam().metodo == "getEmpleados"
            ? "Vestora Mobile. Error obteniendo empleados:\n"
            : "Vestora Mobile. Error obteniendo versión de la base de datos:\n";
    EXPECT_EQ(log.back(), interno + error);
}

INSTANTIATE_TEST_SUITE_P(Metodos, PorDescripcionTest,
                         testing::Values(CasoFallo{"getEmpleados", Json::array()},
                                         CasoFallo{"getVersionBD", Json::object()}),
                         [](const auto& info) { return info.param.metodo; });

// Unlike the other calls, this one keeps the client's error on success. The payload holds the
// advanced-rates flag and the default board.
TEST(GetConfiguracionVestora, GivesTheDefaultBoardAndKeepsTheClientsError) {
    StaffFixture web;
    web.Start();
    ASSERT_EQ(web.Login("limpieza", "escoba").Result(1), 0);
    auto r = web.MobileConError("GetConfiguracionVestora", {}, "del cliente");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "del cliente");
    EXPECT_EQ(r.Result(1).dump(), R"({"TARIFASAVANZADAS":"1","REGIMENDEFECTO":"AD"})");
}

// Once the RegimenDefecto row is gone, its key is left out rather than sent empty.
TEST(GetConfiguracionVestora, WithoutTheSettingGivesOnlyTheRates) {
    StaffFixture web("DELETE FROM CONFIG WHERE OPTIONNAME = 'RegimenDefecto';");
    web.Start();
    ASSERT_EQ(web.Login("admin", "admin").Result(1), 0);
    auto r = web.MobileConError("GetConfiguracionVestora", {}, "del cliente");
    EXPECT_EQ(r.Result(0), "del cliente");
    EXPECT_EQ(r.Result(1).dump(), R"({"TARIFASAVANZADAS":"1"})");
}

// With no login the user id is empty, and converting it fails. TARIFASAVANZADAS is already in the
// payload by then, so the reply carries both it and the conversion message, with status 200.
TEST(GetConfiguracionVestora, WithoutLoginTheEmptyIdFailsInsideTheBlock) {
    StaffFixture web;
    web.Start();
    auto r = web.MobileConError("GetConfiguracionVestora", {}, "del cliente");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), "'' is not a valid integer value");
    EXPECT_EQ(r.Result(1).dump(), R"({"TARIFASAVANZADAS":"1"})");
    EXPECT_EQ(web.LogMessages().back(),
              "Vestora Mobile. Error obteniendo configuración de Vestora: '' is not a valid "
              "integer value");
}

}  // namespace
}  // namespace vivi::test
