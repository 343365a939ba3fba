/*
 * Tests AltaClienteMobile, which takes a customer record of 21 fields, each followed by "--", and
 * answers an error text and a code. Each test checks the code returned, the last log line and the
 * CLIENTE rows. The fixture starts the server in its constructor, and every test except the
 * no-login one logs in first. Alta wraps the call and checks the reply's own rules, so the tests
 * only compare codes. The sample already holds customers 1, 2 and 4, so the first code handed out
 * is 3. The parameterized suites cover how single fields are stored and which records are refused
 * without writing anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <vector>

#include "staff/marco/marco_mobile.h"
#include "support/staff_fixture.h"

namespace vivi::test {
namespace {

using http::Json;

// Field positions (0-based) of the customer record.
enum Campo { kDni = 1, kNombre = 3, kFechaNac = 7, kPais = 13, kCaducidad = 20 };

// A complete record, each field followed by "--"; `cambios` replaces fields first.
std::string Registro(std::vector<std::pair<int, std::string>> cambios = {}) {
    // The 21 values sit in record order, so a Campo value indexes straight into this array; for
    // example Registro({{kPais, "34"}}) sets c[13] to "34" before joining.
    std::array<std::string, 21> c = {
        "NIF",  "11111111H",  "2020-01-15", "Ana",           "Sanz",   "Gil",
        "M",    "1985-07-20", "1",          "Calle Mayor 1", "Madrid", "5",
        "3",    "1",          "910000000",  "600000000",     "28001",  "ana@example.com",
        "Visa", "4111",       "2030-12-31"};
    // Changes are applied in the order given, so a later change to the same position wins.
    for (auto& [i, v] : cambios) c[i] = v;
    std::string r;
    // Every field, the last one included, gets its "--", so a full record ends with the separator;
    // SinUltimoSeparador relies on this to strip exactly two characters.
    for (const std::string& f : c) r += f + "--";
    return r;
}

// Compared before and after a refused call to prove nothing was inserted; with the sample data
// alone it counts 3.
constexpr std::string_view kCuentaClientes = "SELECT COUNT(*) FROM CLIENTE";

class AltaClienteTest : public testing::Test {
  protected:
    AltaClienteTest() { web_.Start(); }

    // The code the call answers; `error` comes back empty on success and with the logged
    // failure otherwise.
    long long Alta(const std::string& registro) {
        // The record travels as the call's only argument; result 0 is the error text and result 1
        // the new customer's code.
        auto r = web_.MobileConError("AltaClienteMobile", {registro}, "del cliente");
        EXPECT_EQ(r.status, 200) << r.body;
        const long long codigo = r.Result(1).get<long long>();
        // A code of 0 marks a failure, and the error text returned must then equal the line just
        // logged; any other code needs an empty text.
        EXPECT_EQ(r.Result(0), codigo != 0 ? "" : web_.LogMessages().back());
        return codigo;
    }

    StaffFixture web_;
};

TEST_F(AltaClienteTest, CompleteRecordIsStoredUnderTheLowestFreeCode) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    // The lowest code no row holds: 1 and 2 are taken, so 3, even though 4 is also taken.
    EXPECT_EQ(Alta(Registro()), 3);  // sample codes 1, 2 and 4
    EXPECT_EQ(web_.LogMessages().back(), "Registrado cliente 000003 en la web");
    // Every field of the record is matched against its own column, and the columns the record does
    // not carry (PASSWEB, TARIFA_) must stay NULL.
    EXPECT_EQ(web_.Scalar("SELECT COUNT(*) FROM CLIENTE WHERE CLIENTE_ = 3 AND TIPODOCUMENTO = "
                          "'NIF' AND DNI = '11111111H' AND FECHAEXPED = DATE '2020-01-15' AND "
                          "NOMBRE = 'Ana' AND APELLIDO1 = 'Sanz' AND APELLIDO2 = 'Gil' AND SEXO "
                          "= 'M' AND FECHANAC = DATE '1985-07-20' AND PAIS_NACIMIENTO = 1 AND "
                          "DIRECCION = 'Calle Mayor 1' AND POBLACION = 'Madrid' AND PROVINCIA_ = "
                          "5 AND AUTONOMIA_ = 3 AND PAIS_ = 1 AND TLFFIJO = '910000000' AND "
                          "TLFMOVIL = '600000000' AND CODPOSTAL = '28001' AND EMAIL = "
                          "'ana@example.com' AND TTARJETA = 'Visa' AND NTARJETA = '4111' AND "
                          "CADUCIDADTJ = DATE '2030-12-31' AND PASSWEB IS NULL AND TARIFA_ IS "
                          "NULL"),
              1);
    // Committed: the next registration sees it and draws the next gap.
    EXPECT_EQ(Alta(Registro()), 5);
}

// A stray customer 0 must not make the draw hand out code 1, which is in use.
TEST_F(AltaClienteTest, CodeZeroInTheTableDoesNotHideTheUsedCodes) {
    // The row is written straight to the table before login, so it is already there when the code
    // is drawn.
    web_.Exec("INSERT INTO CLIENTE (CLIENTE_, NOMBRE) VALUES (0, 'Suelto');");
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    // Still 3: the row with code 0 neither shifts the draw down to 1 nor counts as a gap.
    EXPECT_EQ(Alta(Registro()), 3);
}

TEST_F(AltaClienteTest, EmptyRecordStoresEmptyTextsAndNoDatesOrCodes) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    // An empty record is still accepted: every field reads as empty, and the next free code is
    // drawn as usual.
    EXPECT_EQ(Alta(""), 3);
    EXPECT_EQ(web_.Scalar("SELECT COUNT(*) FROM CLIENTE WHERE CLIENTE_ = 3 AND DNI = '' AND "
                          "NOMBRE = '' AND EMAIL = '' AND FECHANAC IS NULL AND FECHAEXPED IS NULL "
                          "AND CADUCIDADTJ IS NULL AND PAIS_ IS NULL AND PROVINCIA_ IS NULL AND "
                          "AUTONOMIA_ IS NULL AND PAIS_NACIMIENTO IS NULL"),
              1);
}

// One stored-field case: nombre names the test instance, and registro is sent as it stands.
struct CasoCampo {
    const char* nombre;
    std::string registro;
    std::string condicion;  // holds for the new customer 3
};

// Reuses the AltaClienteTest fixture, so each case starts from a fresh server and the same sample
// data.
class AltaClienteCampoTest : public AltaClienteTest,
                             public testing::WithParamInterface<CasoCampo> {};

TEST_P(AltaClienteCampoTest, StoredValue) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    // ASSERT stops the case if the code is not 3, because the condition below only looks at
    // customer 3.
    ASSERT_EQ(Alta(GetParam().registro), 3);
    EXPECT_EQ(
        web_.Scalar("SELECT COUNT(*) FROM CLIENTE WHERE CLIENTE_ = 3 AND " + GetParam().condicion),
        1);
}

// Removes the final "--", leaving the last field, the card expiry date "2030-12-31", without its
// separator.
std::string SinUltimoSeparador() {
    std::string r = Registro();
    r.resize(r.size() - 2);
    return r;
}

// The date cases show dates are read by character position: "1980/05/01" stores as 1980-05-01,
// "1980-5-1" is too short and stores NULL, and 1899-12-30 also stores NULL. For codes, "0" and ""
// both store NULL. The quote case checks NOMBRE with the quote doubled, as SQL text needs.
INSTANTIATE_TEST_SUITE_P(
    Campos, AltaClienteCampoTest,
    testing::Values(CasoCampo{"ShortDateIsNoDate", Registro({{kFechaNac, "1980-5-1"}}),
                              "FECHANAC IS NULL"},
                    CasoCampo{"DateByPosition", Registro({{kFechaNac, "1980-05-01"}}),
                              "FECHANAC = DATE '1980-05-01'"},
                    CasoCampo{"DateSeparatorsAreNotLookedAt", Registro({{kFechaNac, "1980/05/01"}}),
                              "FECHANAC = DATE '1980-05-01'"},
                    CasoCampo{"DateNotAfter1899IsNoDate", Registro({{kFechaNac, "1899-12-30"}}),
                              "FECHANAC IS NULL"},
                    CasoCampo{"ZeroCodeIsNull", Registro({{kPais, "0"}}), "PAIS_ IS NULL"},
                    CasoCampo{"EmptyCodeIsNull", Registro({{kPais, ""}}), "PAIS_ IS NULL"},
                    CasoCampo{"CodeIsStored", Registro({{kPais, "34"}}), "PAIS_ = 34"},
                    CasoCampo{"QuoteInATextIsStoredAsItIs", Registro({{kNombre, "O'Neill"}}),
                              "NOMBRE = 'O''Neill'"},
                    CasoCampo{"LastFieldWithoutSeparatorIsEmpty", SinUltimoSeparador(),
                              "CADUCIDADTJ IS NULL AND NTARJETA = '4111'"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// One refused record and the log line it must leave behind.
struct CasoFallo {
    const char* nombre;
    std::string registro;
    std::string log;  // the whole line, or its start when it ends in "*"
};

// Shares the fixture of AltaClienteTest; each case logs in as admin before calling.
class AltaClienteFalloTest : public AltaClienteTest,
                             public testing::WithParamInterface<CasoFallo> {};

TEST_P(AltaClienteFalloTest, AnswersZeroLogsAndWritesNothing) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    const long long antes = web_.Scalar(kCuentaClientes);
    EXPECT_EQ(Alta(GetParam().registro), 0);
    const std::string& log = GetParam().log;
    // A trailing "*" turns the expected text into a prefix; rfind(prefix, 0) == 0 is a starts-with
    // test.
    if (log.ends_with("*")) {
        EXPECT_EQ(web_.LogMessages().back().rfind(log.substr(0, log.size() - 1), 0), 0u)
            << web_.LogMessages().back();
    } else {
        EXPECT_EQ(web_.LogMessages().back(), log);
    }
    // The count must not change, so a refusal leaves no partial row behind.
    EXPECT_EQ(web_.Scalar(kCuentaClientes), antes);
}

// Only the prefix is fixed for the 40-character DNI, because the rest of that line is the
// database's own wording.
INSTANTIATE_TEST_SUITE_P(
    Fallos, AltaClienteFalloTest,
    testing::Values(CasoFallo{"CodeThatIsNoNumber", Registro({{kPais, "ES"}}),
                              "Error insertando nuevo cliente: 'ES' is not a valid integer value"},
                    CasoFallo{"ImpossibleDate", Registro({{kCaducidad, "2023-02-30"}}),
                              "Error insertando nuevo cliente: Invalid argument to date encode"},
                    CasoFallo{"TextLongerThanItsColumn", Registro({{kDni, std::string(40, '9')}}),
                              "Error insertando nuevo cliente: *"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The refusal comes back both as the reply text and inside the logged "Error insertando nuevo
// cliente: " line, and the table keeps its 3 sample rows.
TEST_F(AltaClienteTest, UserWithoutTheAddRightIsRefused) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);  // PCLIENTES 8
    auto r = web_.MobileConError("AltaClienteMobile", {Registro()}, "del cliente");
    EXPECT_EQ(r.Result(0), "No tiene permiso para guardar nuevos clientes.");
    EXPECT_EQ(r.Result(1), 0);
    EXPECT_EQ(web_.LogMessages().back(),
              "Error insertando nuevo cliente: No tiene permiso para guardar nuevos clientes.");
    EXPECT_EQ(web_.Scalar(kCuentaClientes), 3);
}

TEST_F(AltaClienteTest, WithoutLoginNothingIsWritten) {
    auto r = web_.MobileConError("AltaClienteMobile", {Registro()}, "del cliente");
    // Without a session the reply carries staff::kUsuarioNoValido and code 0.
    EXPECT_EQ(r.Result(0), std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(r.Result(1), 0);
    EXPECT_EQ(web_.Scalar(kCuentaClientes), 3);
}

// Registrations that run at once in several sessions never share a code: each one is
// stored, under a code of its own.
TEST_F(AltaClienteTest, ConcurrentRegistrationsGetDistinctCodes) {
    // Each element of sesiones is handed to CallIn for its own login and later for that thread's
    // registration, so every thread works in its own session.
    constexpr int kSesiones = 6;
    std::vector<std::string> sesiones(kSesiones);
    for (std::string& s : sesiones) {
        auto r = web_.CallIn(s, "LoginBDString",
                             {std::string(StaffFixture::kHotel), "", "admin", "admin", ""},
                             StaffFixture::kUsuarioApp);
        ASSERT_EQ(r.Result(1), 0) << r.body;
    }
    // -1 marks a thread whose call did not answer 200, so a failed call shows up in the comparison
    // below.
    std::vector<long long> codigos(kSesiones, -1);
    std::vector<std::thread> hilos;
    for (int i = 0; i < kSesiones; ++i) {
        // i is captured by value so each thread keeps its own index; each thread writes only its
        // own slot of codigos.
        hilos.emplace_back([&, i] {
            auto r = web_.CallIn(sesiones[i], "AltaClienteMobile", {Registro(), ""},
                                 StaffFixture::kUsuarioApp);
            if (r.status == 200) codigos[i] = r.Result(1).get<long long>();
        });
    }
    for (std::thread& h : hilos) h.join();
    // Threads finish in any order, so the codes are sorted before they are compared.
    std::sort(codigos.begin(), codigos.end());
    // Six draws over 1, 2 and 4 taken: 3, then 5 through 9, with no code repeated.
    EXPECT_EQ(codigos, (std::vector<long long>{3, 5, 6, 7, 8, 9}));
    // The 3 sample rows plus one new row per session.
    EXPECT_EQ(web_.Scalar(kCuentaClientes), 3 + kSesiones);
}

}  // namespace
}  // namespace vivi::test
