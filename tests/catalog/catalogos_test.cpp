/*
 * Checks the catalogue methods registered by catalog::RegistrarMetodosCatalogo. Each catalogue has
 * a text form, whose result lines are one "--"-joined record per row. Each also has a JSON twin,
 * named with "JSON" appended, whose text is an object holding one array. A suite-wide WebFixture
 * adds kFilasExtra to the sample: one row per catalogue carrying the awkward value RARO, plus rows
 * the methods must leave out. Separate tests use their own fixtures for empty tables and for the
 * comma-joined room list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/metodos_catalogo.h"
#include "support/web_fixture.h"

namespace vivi {
namespace {

// A value that a careless writer breaks: a double quote and a backslash (JSON), a letter
// outside ASCII, an apostrophe, and the record separator itself.
#define RARO_SQL R"('Hôtel "Sol" \ d''Été--Plus')"
// The same value as the text form returns it; the SQL form only doubles the apostrophe. The text
// form keeps the value's own "--" unchanged.
#define RARO R"(Hôtel "Sol" \ d'Été--Plus)"
// The value as it must appear inside a JSON string: the double quote and the backslash are
// escaped, while the apostrophe and the accented letters stay as they are.
#define RARO_JSON R"(Hôtel \"Sol\" \\ d'Été--Plus)"

// One more row in every catalogue beside the sample's, plus rows that must not be listed.
constexpr std::string_view kFilasExtra =
    "INSERT INTO REGIMEN (REGIMEN_, REGIMEN, DESAYUNO, COMIDA, CENA) "
    "VALUES ('TI', " RARO_SQL
    ", 'S', 'S', NULL);"
    "INSERT INTO TARIFA_VESTORA (TARIFA_, TARIFA, AVANZADA, VISIBLE_WEB) "
    "VALUES (3, 'Oculta', 'S', 'N');"
    "INSERT INTO TARIFA_VESTORA (TARIFA_, TARIFA, AVANZADA, VISIBLE_WEB) "
    "VALUES (4, " RARO_SQL
    ", 'S', 'S');"
    "INSERT INTO TARIFA_VESTORA (TARIFA_, TARIFA, AVANZADA, VISIBLE_WEB) "
    "VALUES (5, 'De temporada', 'N', 'S');"
    "INSERT INTO PAIS (PAIS_, PAIS) VALUES (5, " RARO_SQL
    ");"
    "INSERT INTO PROVINCIA (PROVINCIA_, PROVINCIA) VALUES (7, " RARO_SQL
    ");"
    "INSERT INTO AUTONOMIA (AUTONOMIA_, AUTONOMIA) VALUES (5, " RARO_SQL
    ");"
    "INSERT INTO FORMAPAGO (FORMAPAGO_, FORMAPAGO, NUMEROVTOS, TIPOIMPORTE) "
    "VALUES (4, 'Pagaré', 0, 'P');"
    "INSERT INTO FORMAPAGO (FORMAPAGO_, FORMAPAGO, NUMEROVTOS, TIPOIMPORTE) "
    "VALUES (5, " RARO_SQL
    ", 0, 'I');"
    "INSERT INTO FORMAPAGO (FORMAPAGO_, FORMAPAGO, NUMEROVTOS, TIPOIMPORTE) "
    "VALUES (6, 'Tres plazos', 3, 'I');"
    "INSERT INTO HABITACION (HABITACION_, TIPOHAB_) VALUES ('Ñ\"\\9', 'DOB');";

// Expected output of one catalogue: the method name, the lines of its text form and the exact text
// of its JSON twin.
struct Catalogo {
    const char* metodo;  // the list method; its JSON twin adds "JSON"
    std::vector<std::string> lineas;
    std::string json;
};

// Lets gtest print a parameter as its method name in failure messages.
std::ostream& operator<<(std::ostream& os, const Catalogo& c) { return os << c.metodo; }

// Expected rows come ordered by code. Of the added rates only 4 is listed: 3 is not visible on the
// web and 5 is not advanced. Of the added payment forms only 5 is listed, while 4 (type 'P') and 6
// (three instalments) are left out. The NULL dinner of regime TI reads as an empty field and an
// empty string. Document and card types do not depend on the added rows.
const Catalogo kCatalogos[] = {
    {"GetRegimenes",
     {"AD--Alojamiento y desayuno--S--N--N", "MP--Media pensión--S--N--S",
      "PC--Pensión completa--S--S--S", "SA--Solo alojamiento--N--N--N", "TI--" RARO "--S--S--"},
     R"({"REGIMENES":[)"
     R"({"REGIMEN_":"AD","NOMBRE_REGIMEN":"Alojamiento y desayuno","DESAYUNO":"S","COMIDA":"N","CENA":"N"},)"
     R"({"REGIMEN_":"MP","NOMBRE_REGIMEN":"Media pensión","DESAYUNO":"S","COMIDA":"N","CENA":"S"},)"
     R"({"REGIMEN_":"PC","NOMBRE_REGIMEN":"Pensión completa","DESAYUNO":"S","COMIDA":"S","CENA":"S"},)"
     R"({"REGIMEN_":"SA","NOMBRE_REGIMEN":"Solo alojamiento","DESAYUNO":"N","COMIDA":"N","CENA":"N"},)"
     R"({"REGIMEN_":"TI","NOMBRE_REGIMEN":")" RARO_JSON
     R"(","DESAYUNO":"S","COMIDA":"S","CENA":""}]})"},
    {"GetTarifasWeb",
     {"2--Tarifa Web Flexible", "4--" RARO},
     R"({"TARIFAS":[{"TARIFA_":"2","NOMBRE_TARIFA":"Tarifa Web Flexible"},)"
     R"({"TARIFA_":"4","NOMBRE_TARIFA":")" RARO_JSON R"("}]})"},
    {"GetPaises",
     {"1--España", "2--Francia", "3--Portugal", "4--Alemania", "5--" RARO},
     R"({"PAISES":[{"CODIGO_PAIS":"1","NOMBRE_PAIS":"España"},)"
     R"({"CODIGO_PAIS":"2","NOMBRE_PAIS":"Francia"},{"CODIGO_PAIS":"3","NOMBRE_PAIS":"Portugal"},)"
     R"({"CODIGO_PAIS":"4","NOMBRE_PAIS":"Alemania"},)"
     R"({"CODIGO_PAIS":"5","NOMBRE_PAIS":")" RARO_JSON R"("}]})"},
    {"GetProvincias",
     {"1--Málaga", "2--Granada", "3--León", "4--Ávila", "5--Madrid", "6--Barcelona", "7--" RARO},
     R"({"PROVINCIAS":[{"CODIGO_PROVINCIA":"1","NOMBRE_PROVINCIA":"Málaga"},)"
     R"({"CODIGO_PROVINCIA":"2","NOMBRE_PROVINCIA":"Granada"},)"
     R"({"CODIGO_PROVINCIA":"3","NOMBRE_PROVINCIA":"León"},)"
     R"({"CODIGO_PROVINCIA":"4","NOMBRE_PROVINCIA":"Ávila"},)"
     R"({"CODIGO_PROVINCIA":"5","NOMBRE_PROVINCIA":"Madrid"},)"
     R"({"CODIGO_PROVINCIA":"6","NOMBRE_PROVINCIA":"Barcelona"},)"
     R"({"CODIGO_PROVINCIA":"7","NOMBRE_PROVINCIA":")" RARO_JSON R"("}]})"},
    {"GetAutonomias",
     {"1--Andalucía", "2--Castilla y León", "3--Comunidad de Madrid", "4--Cataluña", "5--" RARO},
     R"({"AUTONOMIAS":[{"CODIGO_AUTONOMIA":"1","NOMBRE_AUTONOMIA":"Andalucía"},)"
     R"({"CODIGO_AUTONOMIA":"2","NOMBRE_AUTONOMIA":"Castilla y León"},)"
     R"({"CODIGO_AUTONOMIA":"3","NOMBRE_AUTONOMIA":"Comunidad de Madrid"},)"
     R"({"CODIGO_AUTONOMIA":"4","NOMBRE_AUTONOMIA":"Cataluña"},)"
     R"({"CODIGO_AUTONOMIA":"5","NOMBRE_AUTONOMIA":")" RARO_JSON R"("}]})"},
    {"GetFormasPago",
     {"1--Efectivo", "2--Tarjeta de crédito", "5--" RARO},
     R"({"FORMAS_PAGO":[{"FORMA_PAGO":"1","DESCRIPCION":"Efectivo"},)"
     R"({"FORMA_PAGO":"2","DESCRIPCION":"Tarjeta de crédito"},)"
     R"({"FORMA_PAGO":"5","DESCRIPCION":")" RARO_JSON R"("}]})"},
    {"GetTiposDocumentosIdentidad",
     {"NIF - D", "CIF", "Permiso de conducir - C", "Pasaporte - P",
      "Carta o documento de identidad - I", "Permiso de residencia español - N",
      "Permiso de residencia de un país de la UE - X"},
     R"({"TIPOS_DOCUMENTO_IDENTIDAD":[{"TIPO_DOCUMENTO_IDENTIDAD":"NIF - D"},)"
     R"({"TIPO_DOCUMENTO_IDENTIDAD":"CIF"},)"
     R"({"TIPO_DOCUMENTO_IDENTIDAD":"Permiso de conducir - C"},)"
     R"({"TIPO_DOCUMENTO_IDENTIDAD":"Pasaporte - P"},)"
     R"({"TIPO_DOCUMENTO_IDENTIDAD":"Carta o documento de identidad - I"},)"
     R"({"TIPO_DOCUMENTO_IDENTIDAD":"Permiso de residencia español - N"},)"
     R"({"TIPO_DOCUMENTO_IDENTIDAD":"Permiso de residencia de un país de la UE - X"}]})"},
    {"GetTiposTarjeta",
     {"4B", "American Express", "Master Card", "Visa"},
     R"({"TIPOS_TARJETA":[{"TIPO_TARJETA":"4B"},{"TIPO_TARJETA":"American Express"},)"
     R"({"TIPO_TARJETA":"Master Card"},{"TIPO_TARJETA":"Visa"}]})"},
};

// Builds a method table with the catalogue methods registered, for one fixture to publish.
http::MethodTable Metodos() {
    http::MethodTable t;
    catalog::RegistrarMetodosCatalogo(t);
    return t;
}

// The text that a JSON method returned, as the one element of "result".
std::string TextoJSON(const test::WebReply& r) {
    // On a failed status the empty text makes the caller's comparison fail as well, with the body
    // already reported here.
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.Result(0).get<std::string>() : std::string();
}

class CatalogoTest : public ::testing::TestWithParam<Catalogo> {
  protected:
    // The fixture is built once per test suite and deleted after it, so the suite's cases share
    // one database, which they only read.
    static void SetUpTestSuite() {
        web = new test::WebFixture(kFilasExtra);
        web->Publish(Metodos());
        web->Start();
    }
    static void TearDownTestSuite() {
        // Resetting the pointer keeps it from referring to the deleted fixture.
        delete web;
        web = nullptr;
    }
    static test::WebFixture* web;
};
test::WebFixture* CatalogoTest::web = nullptr;

// Both forms of one catalogue must list the same rows in the same order, the JSON form as a single
// text result.
TEST_P(CatalogoTest, ListsEveryRowInOrderInBothForms) {
    const Catalogo& c = GetParam();
    auto lista = web->Call(c.metodo);
    ASSERT_EQ(lista.status, 200) << lista.body;
    EXPECT_EQ(lista.Lines(0), c.lineas);
    EXPECT_EQ(TextoJSON(web->Call(std::string(c.metodo) + "JSON")), c.json);
}

// Each case is named after its method.
INSTANTIATE_TEST_SUITE_P(Catalogos, CatalogoTest, ::testing::ValuesIn(kCatalogos),
                         [](const auto& info) { return std::string(info.param.metodo); });

// The room whose code holds a quote and a backslash comes last; the text form gives that code raw,
// and the JSON form escapes both characters.
TEST_F(CatalogoTest, RoomsAreTheirCodesJoinedByCommas) {
    auto texto = web->Call("GetHabitaciones");
    ASSERT_EQ(texto.status, 200) << texto.body;
    EXPECT_EQ(texto.Result(0), "101,102,103,104,201,202,301,Ñ\"\\9");
    EXPECT_EQ(TextoJSON(web->Call("GetHabitacionesJSON")),
              R"({"HABITACIONES":[{"HABITACION_":"101"},{"HABITACION_":"102"},)"
              R"({"HABITACION_":"103"},{"HABITACION_":"104"},{"HABITACION_":"201"},)"
              R"({"HABITACION_":"202"},{"HABITACION_":"301"},{"HABITACION_":"Ñ\"\\9"}]})");
}

// Every catalogue table is emptied: each text list has no line, and each JSON array is empty with
// its key kept. Document and card types are left out because they do not come from these tables.
TEST(CatalogoVacioTest, EmptyTablesGiveEmptyListsAndEmptyArrays) {
    test::WebFixture web(
        "DELETE FROM REGIMEN; DELETE FROM TARIFA_VESTORA; DELETE FROM PAIS;"
        "DELETE FROM PROVINCIA; DELETE FROM AUTONOMIA; DELETE FROM FORMAPAGO;"
        "DELETE FROM HABITACION;");
    web.Publish(Metodos());
    web.Start();
    const std::pair<const char*, const char*> casos[] = {
        {"GetRegimenes", "REGIMENES"},   {"GetTarifasWeb", "TARIFAS"},
        {"GetPaises", "PAISES"},         {"GetProvincias", "PROVINCIAS"},
        {"GetAutonomias", "AUTONOMIAS"}, {"GetFormasPago", "FORMAS_PAGO"},
    };
    for (const auto& [metodo, clave] : casos) {
        auto lista = web.Call(metodo);
        ASSERT_EQ(lista.status, 200) << metodo << " " << lista.body;
        EXPECT_TRUE(lista.Lines(0).empty()) << metodo;
        EXPECT_EQ(TextoJSON(web.Call(std::string(metodo) + "JSON")),
                  "{\"" + std::string(clave) + "\":[]}")
            << metodo;
    }
    // An empty room table gives an empty text rather than a lone comma.
    EXPECT_EQ(web.Call("GetHabitaciones").Result(0), "");
    EXPECT_EQ(TextoJSON(web.Call("GetHabitacionesJSON")), R"({"HABITACIONES":[]})");
}

// Three rooms give two commas and no trailing one, and one room gives none.
TEST(HabitacionesTest, CommasStandOnlyBetweenCodes) {
    // Codes are compared as text, so only 101, 102 and 103 stay.
    test::WebFixture web("DELETE FROM HABITACION WHERE HABITACION_ > '103';");
    web.Publish(Metodos());
    web.Start();
    EXPECT_EQ(web.Call("GetHabitaciones").Result(0), "101,102,103");
    // Data changed after Start is seen by the next call, so the room list is read anew at each
    // call.
    web.Exec("DELETE FROM HABITACION WHERE HABITACION_ <> '102';");
    EXPECT_EQ(web.Call("GetHabitaciones").Result(0), "102");
}

}  // namespace
}  // namespace vivi
