/*
 * Exercises the customer-account web methods that RegistrarMetodosClientes publishes: login and
 * lookups, registration, modification, password change and recovery, and the customer data as
 * JSON. Each test builds a WebFixture seeded with kClientes. SetUp publishes the method table
 * before starting the server. Calls go through Llamar, which expects status 200 and unwraps the
 * first result. Effects are then checked in the database with web.Scalar and in the server log
 * with EnLog. Records come from Registro over the 21 fields of CamposNuevo, and tests change
 * single fields by index to reach each edge case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "billing/clientes/cuenta_web.h"
#include "billing/metodos_clientes.h"
#include "core/http/method_table.h"
#include "core/db/transaction.h"
#include "support/web_fixture.h"
#include "webres/records/columnas_cliente.h"

namespace vivi {
namespace {

// Beside the sample's customers 1, 2 and 4 (so the lowest free code is 3):
//   6 and 7  share a document number and have no web password (NULL and empty)
//   8        a desk customer stored with an empty document number and e-mail
constexpr std::string_view kClientes = R"SQL(
INSERT INTO CLIENTE (CLIENTE_, DNI, NOMBRE, EMAIL, PASSWEB) VALUES (6, 'DUP1', 'Seis', 'seis@x', NULL);
INSERT INTO CLIENTE (CLIENTE_, DNI, NOMBRE, EMAIL, PASSWEB) VALUES (7, 'DUP1', 'Siete', NULL, '');
INSERT INTO CLIENTE (CLIENTE_, DNI, NOMBRE, EMAIL, PASSWEB) VALUES (8, '', 'Ocho', '', 'ocho');
)SQL";

// A DatosCliente record: every field followed by "--".
std::string Registro(const std::vector<std::string>& campos) {
    // Every field gets "--" appended, the last one included, so {"a", "b"} gives "a--b--" and an
    // empty vector gives the empty text.
    std::string r;
    for (const std::string& c : campos) r += c + "--";
    return r;
}

// Fields in record order, as the stored columns show: 0 document type, 1 document number, 2 issue
// date, 3 name, 4 and 5 surnames, 6 sex, 7 birth date, 8 birth country, 11 province, 12 region, 13
// country, 17 e-mail and 20 card expiry.
std::vector<std::string> CamposNuevo(std::string dni) {
    return {"NIF - D",    dni,         "2021-03-04", "Ana",      "Pérez", "Ñúñez", "M",
            "1990-07-08", "1",         "C/ Mayor 1", "Soria",    "42",    "8",     "1",
            "975000000",  "611000000", "42001",      "ana@x.es", "Visa",  "4000",  "2030-01-31"};
}

class CuentasWebTest : public ::testing::Test {
  protected:
    // Every test's fixture is built with kClientes, so customers 6, 7 and 8 sit beside the
    // sample's 1, 2 and 4.
    CuentasWebTest() : web(kClientes) {}
    void SetUp() override {
        http::MethodTable t;
        billing::RegistrarMetodosClientes(t);
        web.Publish(std::move(t));
        web.Start();
    }
    // A status other than 200 is recorded as a failure with the method and body, and an empty Json
    // is returned instead of a result.
    http::Json Llamar(std::string_view metodo, const std::vector<std::string>& args) {
        auto r = web.Call(metodo, args);
        EXPECT_EQ(r.status, 200) << metodo << ": " << r.body;
        return r.status == 200 ? r.Result(0) : http::Json();
    }
    long long Entero(std::string_view metodo, const std::vector<std::string>& args) {
        return Llamar(metodo, args).get<long long>();
    }
    std::string Texto(std::string_view metodo, const std::vector<std::string>& args) {
        return Llamar(metodo, args).get<std::string>();
    }
    // Matches a whole log message exactly, not a part of one.
    bool EnLog(std::string_view mensaje) {
        const auto log = web.LogMessages();
        return std::find(log.begin(), log.end(), mensaje) != log.end();
    }
    test::WebFixture web;
};

// Login compares e-mail and password as stored, case included. A lookup by an empty e-mail finds
// customer 8, but logging in with it does not. A shared document number answers the lower code, 6,
// and a document number is matched with its case.
TEST_F(CuentasWebTest, LookupsAnswerTheFirstMatchingCustomerOrZero) {
    struct Caso {
        std::string metodo;
        std::vector<std::string> args;
        long long codigo;
    };
    const std::vector<Caso> casos = {
        {"HacerLogin", {"jose.nunez@example.com", "secreto1"}, 1},
        {"HacerLogin", {"maria.pena@example.com", "Señora22"}, 2},
        {"HacerLogin", {"jose.nunez@example.com", "SECRETO1"}, 0},
        {"HacerLogin", {"jose.nunez@example.com", "otra"}, 0},
        {"HacerLogin", {"", "ocho"}, 0},  // customer 8 has that pair, but e-mail is empty
        {"HacerLogin", {"jose.nunez@example.com", ""}, 0},
        {"ExisteCliente", {"jf.muller@example.fr"}, 4},
        {"ExisteCliente", {"nadie@example.com"}, 0},
        {"ExisteCliente", {""}, 8},
        {"ExisteClienteDNI", {"X1234567"}, 4},
        {"ExisteClienteDNI", {"DUP1"}, 6},
        {"ExisteClienteDNI", {"x1234567"}, 0},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(Entero(c.metodo, c.args), c.codigo) << c.metodo << " " << c.args[0];
    }
}

TEST_F(CuentasWebTest, NewCustomerTakesTheLowestFreeCodeAndIsCommittedWithEveryColumn) {
    // The code is 3 because 1, 2, 4 and 6 to 8 are taken and 3 is the lowest free one.
    EXPECT_EQ(Entero("AltaCliente", {Registro(CamposNuevo("11111111H")), "clave"}), 3);
    // The log shows the code padded to six digits.
    EXPECT_TRUE(EnLog("Registrado cliente 000003 en la web"));
    // Read on an attachment of its own: the row is committed, not pending in the call.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE WHERE CLIENTE_=3 AND DNI='11111111H' "
                         "AND TIPODOCUMENTO='NIF - D' AND FECHAEXPED='2021-03-04' "
                         "AND NOMBRE='Ana' AND APELLIDO1='Pérez' AND APELLIDO2='Ñúñez' "
                         "AND SEXO='M' AND FECHANAC='1990-07-08' AND PAIS_NACIMIENTO=1 "
                         "AND DIRECCION='C/ Mayor 1' AND POBLACION='Soria' AND PROVINCIA_=42 "
                         "AND AUTONOMIA_=8 AND PAIS_=1 AND TLFFIJO='975000000' "
                         "AND TLFMOVIL='611000000' AND CODPOSTAL='42001' AND EMAIL='ana@x.es' "
                         "AND TTARJETA='Visa' AND NTARJETA='4000' AND CADUCIDADTJ='2030-01-31' "
                         "AND PASSWEB='clave' AND LUGAR_NACIMIENTO IS NULL"),
              1);
    // Logging in with the new e-mail and password proves the pair was stored together.
    EXPECT_EQ(Entero("HacerLogin", {"ana@x.es", "clave"}), 3);
}

// What a registration whose commit's answer was lost is checked by: the code, and the web
// password when the registration gave one (a known customer's row is there before it).
TEST_F(CuentasWebTest, ALostCommitAnswerIsCheckedByTheCodeAndWebPassword) {
    EXPECT_EQ(Entero("AltaCliente", {Registro(CamposNuevo("11111111H")), "clave"}), 3);
    // The check reads through a transaction on an attachment of its own, apart from the call that
    // registered.
    auto att = web.Attach();
    db::Transaction tx(att);
    const struct {
        int codigo;
        std::optional<std::string> pass;
        bool hallado;
    } casos[] = {{3, "clave", true}, {3, std::nullopt, true}, {3, "otra", false},
                 {6, std::nullopt, true}, {6, "clave", false}, {5, std::nullopt, false}};
    for (const auto& c : casos) {
        EXPECT_EQ(webres::ComprobacionCliente(c.codigo, c.pass).stored(tx), c.hallado)
            << c.codigo << " " << c.pass.value_or("-");
    }
}

TEST_F(CuentasWebTest, AbsentDatesAndCodesAreStoredAsNullAndEmptyTextsAsEmpty) {
    std::vector<std::string> campos = CamposNuevo("22222222J");
    // Dates are taken by length, so a date without ten characters is stored as NULL rather than
    // rejected.
    campos[2] = "2021-3-04";    // nine characters: no date
    campos[7] = "1990-07-080";  // eleven characters: no date
    // A zero, an empty or a negative code is stored as NULL, while PAIS_ keeps its 1.
    campos[8] = "0";
    campos[11] = "";
    campos[12] = "-3";
    // An empty text stays an empty text, not NULL.
    campos[5] = "";
    campos[20] = "1899-12-30";  // not after 30/12/1899
    // The record still registers under code 3 despite every absent value.
    EXPECT_EQ(Entero("AltaCliente", {Registro(campos), "clave"}), 3);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE WHERE CLIENTE_=3 AND FECHAEXPED IS NULL "
                         "AND FECHANAC IS NULL AND PAIS_NACIMIENTO IS NULL "
                         "AND PROVINCIA_ IS NULL AND AUTONOMIA_ IS NULL AND PAIS_=1 "
                         "AND CADUCIDADTJ IS NULL AND APELLIDO2=''"),
              1);
}

TEST_F(CuentasWebTest, RecordThatDoesNotConvertFailsTheCallAndStoresNothing) {
    // Field 2 is a date and field 8 a code, so letters in either make the conversion fail with
    // status 500 in both methods.
    for (int campo : {2, 8}) {  // a date with letters, an integer code with letters
        std::vector<std::string> campos = CamposNuevo("33333333P");
        campos[campo] = campo == 2 ? "2021-ab-04" : "uno";
        auto r = web.Call("AltaCliente", {Registro(campos), "clave"});
        EXPECT_EQ(r.status, 500) << r.body;
        r = web.Call("ModificaCliente", {Registro(campos)});
        EXPECT_EQ(r.status, 500) << r.body;
    }
    // The failed calls left no row behind.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE WHERE DNI='33333333P'"), 0);
}

TEST_F(CuentasWebTest, KnownDocumentWithoutWebPasswordSetsOnlyEmailAndPasswordOfEveryHolder) {
    // DUP1 belongs to customers 6 and 7, whose web passwords are NULL and empty.
    std::vector<std::string> campos = CamposNuevo("DUP1");
    campos[17] = "dup@x.es";
    // The answer is the lower holder's code, 6. Both holders get the new e-mail and password, and
    // their other columns keep their stored values: FECHANAC stays NULL and each keeps its own
    // name.
    EXPECT_EQ(Entero("AltaCliente", {Registro(campos), "nueva"}), 6);
    EXPECT_TRUE(EnLog("Registrado cliente 000006 en la web"));
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE WHERE DNI='DUP1' AND EMAIL='dup@x.es' "
                         "AND PASSWEB='nueva' AND FECHANAC IS NULL AND NOMBRE IN "
                         "('Seis', 'Siete')"),
              2);
    // No row is added: the sample's three customers plus 6, 7 and 8 still make 6.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE"), 6);
}

TEST_F(CuentasWebTest, RegisteringAgainCannotReplaceAnExistingWebPassword) {
    const std::string registro = Registro(CamposNuevo("44444444A"));
    EXPECT_EQ(Entero("AltaCliente", {registro, "primera"}), 3);
    // The document number now has a web password, so a second registration answers 0 and keeps
    // "primera".
    EXPECT_EQ(Entero("AltaCliente", {registro, "segunda"}), 0);
    // The sample's customer 1 too: knowing a document number gives no way into an account.
    std::vector<std::string> campos = CamposNuevo("12345678Z");
    campos[17] = "intruso@x.es";
    // 12345678Z is customer 1, which already has a web password, so this registration is refused
    // as well.
    EXPECT_EQ(Entero("AltaCliente", {Registro(campos), "intruso"}), 0);

    EXPECT_EQ(Entero("HacerLogin", {"ana@x.es", "primera"}), 3);
    EXPECT_EQ(Entero("HacerLogin", {"ana@x.es", "segunda"}), 0);
    EXPECT_EQ(Entero("HacerLogin", {"jose.nunez@example.com", "secreto1"}), 1);
    EXPECT_EQ(Entero("HacerLogin", {"intruso@x.es", "intruso"}), 0);
    // Only the first registration made a row for this document number.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE WHERE DNI='44444444A'"), 1);
    EXPECT_TRUE(EnLog("Alta de cliente web rechazada: el cliente 000001 ya tiene contraseña web"));
}

TEST_F(CuentasWebTest, RecordWithoutDocumentNumberIsRefused) {
    // Both a record with an empty document number and an empty record answer 0 from both methods.
    for (const std::string& registro : {Registro(CamposNuevo("")), std::string()}) {
        EXPECT_EQ(Entero("AltaCliente", {registro, "clave"}), 0);
        EXPECT_EQ(Entero("ModificaCliente", {registro}), 0);
    }
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE"), 6);
    // Customer 8, stored with an empty document number, is neither matched nor changed.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE WHERE CLIENTE_=8 AND NOMBRE='Ocho' "
                         "AND PASSWEB='ocho'"),
              1);
}

// Six registrations run at once and must take distinct codes from the free ones in turn. 3 and 5
// fill the gaps, and 9 to 12 follow after 6 to 8.
TEST_F(CuentasWebTest, SimultaneousRegistrationsNeverShareACode) {
    constexpr int kHilos = 6;
    std::vector<long long> codigos(kHilos);
    std::vector<std::thread> hilos;
    for (int i = 0; i < kHilos; ++i) {
        // Each thread keeps its own session text for its call.
        hilos.emplace_back([&, i] {
            std::string sesion;
            auto r = web.CallIn(sesion, "AltaCliente",
                                {Registro(CamposNuevo("C" + std::to_string(i))), "clave"});
            // A failed call leaves -1, which cannot match the expected list.
            codigos[i] = r.status == 200 ? r.Result(0).get<long long>() : -1;
        });
    }
    for (auto& h : hilos) h.join();
    std::sort(codigos.begin(), codigos.end());
    // Sorting makes the check independent of the order in which the threads finish.
    EXPECT_EQ(codigos, (std::vector<long long>{3, 5, 9, 10, 11, 12}));
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE WHERE DNI STARTING WITH 'C'"), kHilos);
}

TEST_F(CuentasWebTest, ModifyOverwritesPersonalDataButNotPasswordNorBirthPlace) {
    // 12345678Z is customer 1. The new name and an empty birth date are sent, and the birth date
    // is stored as NULL.
    std::vector<std::string> campos = CamposNuevo("12345678Z");
    campos[3] = "Pepe";
    campos[7] = "";
    // Other columns take the record's values, such as the e-mail, while PASSWEB and
    // LUGAR_NACIMIENTO keep what was stored.
    EXPECT_EQ(Entero("ModificaCliente", {Registro(campos)}), 1);
    EXPECT_TRUE(EnLog("Modificado cliente 000001"));
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE WHERE CLIENTE_=1 AND NOMBRE='Pepe' "
                         "AND EMAIL='ana@x.es' AND FECHANAC IS NULL AND PROVINCIA_=42 "
                         "AND PASSWEB='secreto1' AND LUGAR_NACIMIENTO='Málaga'"),
              1);

    // An unknown document number answers 0 and writes no log line.
    const size_t lineas = web.LogMessages().size();
    EXPECT_EQ(Entero("ModificaCliente", {Registro(CamposNuevo("NO-EXISTE"))}), 0);
    EXPECT_EQ(web.LogMessages().size(), lineas);
}

TEST_F(CuentasWebTest, PasswordChangeNeedsTheOldPassword) {
    const std::string faltan =
        "Error. Para poder hacer un cambio de contraseña se deben indicar email, contraseña "
        "antigua y contraseña nueva";
    const std::string no_existe = "No existe ningún cliente con ese usuario y contraseña";
    struct Caso {
        std::vector<std::string> args;
        std::string respuesta;
    };
    // Any empty argument gives the missing-data answer before any lookup. A wrong password, or
    // another customer's password with this e-mail, gives the no-customer answer. Only the last
    // case changes anything.
    const std::vector<Caso> casos = {
        {{"", "secreto1", "nueva"}, faltan},
        {{"jose.nunez@example.com", "", "nueva"}, faltan},
        {{"jose.nunez@example.com", "secreto1", ""}, faltan},
        {{"jose.nunez@example.com", "mala", "nueva"}, no_existe},
        {{"maria.pena@example.com", "secreto1", "nueva"}, no_existe},
        {{"jose.nunez@example.com", "secreto1", "nueva"},
         "Modificada contraseña del cliente 000001"},
    };
    for (const Caso& c : casos) EXPECT_EQ(Texto("CambioPass", c.args), c.respuesta);
    EXPECT_TRUE(EnLog("Modificada contraseña del cliente 000001"));
    // Exactly one row holds the new password, so the failed cases changed none.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE WHERE PASSWEB='nueva'"), 1);
    EXPECT_EQ(Entero("HacerLogin", {"jose.nunez@example.com", "nueva"}), 1);
    EXPECT_EQ(Entero("HacerLogin", {"jose.nunez@example.com", "secreto1"}), 0);
}

TEST_F(CuentasWebTest, CustomerDataAsJsonWithoutThePassword) {
    // Keys come in a fixed order. The issue and expiry dates read as day/month/year and the birth
    // date as year-month-day.
    EXPECT_EQ(Texto("GetDatosCliente", {"1"}),
              R"({"DATOS DEL CLIENTE":[{"DNI":"12345678Z","TIPO_DOCUMENTO":"NIF - D",)"
              R"("FECHA_EXPEDICION":"01/02/2020","NOMBRE":"José Ángel","APELLIDO1":"Núñez",)"
              R"("APELLIDO2":"Ibáñez","FECHA_NACIMIENTO":"1980-03-15",)"
              R"("LUGAR_NACIMIENTO":"Málaga","PAIS_NACIMIENTO":"1",)"
              R"("DIRECCION":"Calle Larios, 5, 2º B","POBLACION":"Málaga","PROVINCIA":"1",)"
              R"("AUTONOMIA":"1","PAIS":"1","TELEFONO_FIJO":"952000001",)"
              R"("TELEFONO_MOVIL":"600000001","CODIGO_POSTAL":"29005",)"
              R"("EMAIL":"jose.nunez@example.com","TIPO_TARJETA":"Visa",)"
              R"("NUMERO_TARJETA":"4111111111111111","CADUCIDAD_TARJETA":"31/12/2028",)"
              R"("SEXO":"H","PASS":"secreto1"}]})");
    // An unknown code gives the key with an empty array.
    EXPECT_EQ(Texto("GetDatosCliente", {"99"}), R"({"DATOS DEL CLIENTE":[]})");

    // NULL texts are empty, NULL codes 0, a NULL birth date is day 0 and other NULL dates
    // the time-only text of midnight.
    const http::Json seis = http::Json::parse(Texto("GetDatosCliente", {"6"}));
    const http::Json& o = seis.at("DATOS DEL CLIENTE").at(0);
    EXPECT_EQ(o.at("FECHA_NACIMIENTO"), "1899-12-30");
    EXPECT_EQ(o.at("FECHA_EXPEDICION"), "00:00:00");
    EXPECT_EQ(o.at("CADUCIDAD_TARJETA"), "00:00:00");
    EXPECT_EQ(o.at("PROVINCIA"), "0");
    EXPECT_EQ(o.at("APELLIDO1"), "");
    // The object has 23 keys even when most stored values are NULL.
    EXPECT_EQ(o.size(), 23u);
}

TEST_F(CuentasWebTest, PasswordRecoveryGivesTheStoredPasswordOfAKnownEmail) {
    // An empty or unknown e-mail gets kNoExisteUsuario, and a known one gets its stored password
    // as it is.
    EXPECT_EQ(Texto("RecuperarPass", {""}), billing::kNoExisteUsuario);
    EXPECT_EQ(Texto("RecuperarPass", {"nadie@example.com"}), billing::kNoExisteUsuario);
    EXPECT_EQ(Texto("RecuperarPass", {"jose.nunez@example.com"}), "secreto1");
    // A customer with that e-mail but no web password yet: the empty text, as stored.
    web.Exec("UPDATE CLIENTE SET PASSWEB = '' WHERE EMAIL = 'maria.pena@example.com'");
    EXPECT_EQ(Texto("RecuperarPass", {"maria.pena@example.com"}), "");
}

}  // namespace
}  // namespace vivi
