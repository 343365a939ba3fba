/*
 * Checks GetTiposHabitacion and GetTiposHabitacionJSON against the same room-type selection. The
 * selection is read from the ini keys of either [TiposHabitaciones] or [NumerosHabitaciones], as
 * Reservas/AsignarHabitacion says. Each case builds its own fixture with optional extra SQL,
 * publishes the catalog methods, writes its keys with the value "1" and starts the server. It then
 * compares the record lines of the first call and the JSON text of the second.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/metodos_catalogo.h"
#include "support/web_fixture.h"

namespace vivi {
namespace {

// The sample's room types as records and as JSON objects (without the code, which
// depends on the case).
#define DOB_VALORES "Habitación doble--Dos camas--S--S--S--N--S--N--S--2"
#define IND_VALORES "Habitación individual--Cama individual--N--N--S--N--N--N--N--0"
#define SUI_VALORES "Suite nupcial--Cama de matrimonio--S--N--S--S--S--S--S--2"
// Each JSON macro starts after the code member and closes its own object, so a case writes
// {"TIPOHAB_":"X", in front of it and joins the objects with commas.
#define DOB_JSON                                                                            \
    R"("DESCRIPCION":"Habitación doble","TIPO_CAMA":"Dos camas","ADMITE_SUPLETORIO":"S",)" \
    R"("ADMITE_USO_INDIVIDUAL":"S","ADMITE_CUNA":"S","ADMITE_MASCOTA":"N",)"                \
    R"("ADMITE_TERCER_HUESPED":"S","ADMITE_CUARTO_HUESPED":"N","ADMITE_NINO":"S",)"         \
    R"("ADMITE_MAXIMO_NINOS":"2"})"
#define IND_JSON                                                                       \
    R"("DESCRIPCION":"Habitación individual","TIPO_CAMA":"Cama individual",)"         \
    R"("ADMITE_SUPLETORIO":"N","ADMITE_USO_INDIVIDUAL":"N","ADMITE_CUNA":"S",)"        \
    R"("ADMITE_MASCOTA":"N","ADMITE_TERCER_HUESPED":"N","ADMITE_CUARTO_HUESPED":"N",)" \
    R"("ADMITE_NINO":"N","ADMITE_MAXIMO_NINOS":"0"})"
#define SUI_JSON                                                                       \
    R"("DESCRIPCION":"Suite nupcial","TIPO_CAMA":"Cama de matrimonio",)"               \
    R"("ADMITE_SUPLETORIO":"S","ADMITE_USO_INDIVIDUAL":"N","ADMITE_CUNA":"S",)"        \
    R"("ADMITE_MASCOTA":"S","ADMITE_TERCER_HUESPED":"S","ADMITE_CUARTO_HUESPED":"S",)" \
    R"("ADMITE_NINO":"S","ADMITE_MAXIMO_NINOS":"2"})"

struct Caso {
    const char* nombre;
    // Also sets Reservas/AsignarHabitacion to "1" or "0", and chooses the ini section the keys are
    // written to.
    bool asignarHabitacion;
    std::vector<std::string> claves;  // of [TiposHabitaciones] or [NumerosHabitaciones]
    // Extra rows for the fixture; the sample's room types and the numbered rooms the second case
    // lists come from data the fixture already holds.
    std::string extraSql;
    // Expected records of GetTiposHabitacion: the code, then the ten fields joined by "--", with a
    // NULL bed type as an empty field and a NULL maximum of children as 0.
    std::vector<std::string> lineas;
    std::string json;
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const Caso& c) { return os << c.nombre; }

// In the first case only the text before the spaces of a key is the code, and its case is kept
// ("sui"). An unknown code and a key without the "  (...)" part ("IND") give nothing, and a
// repeated code repeats its record. With rooms, "A1" finds the inserted room 'a1' and its type is
// listed once.
const Caso kCasos[] = {
    {"TypesKeepTheKeysCodeAndRepeatAType",
     false,
     {"sui  (Suite)", "DOB  (Doble)", "XXX  (No existe)", "IND", "DOB  (Doble con vistas)"},
     "",
     {"sui--" SUI_VALORES, "DOB--" DOB_VALORES, "DOB--" DOB_VALORES},
     R"({"TIPOS_HABITACIONES":[{"TIPOHAB_":"sui",)" SUI_JSON R"(,{"TIPOHAB_":"DOB",)" DOB_JSON
     R"(,{"TIPOHAB_":"DOB",)" DOB_JSON "]}"},
    {"RoomsGiveEachTypeOnceWhereItsFirstRoomStands",
     true,
     {"101  (Doble 1)", "102  (Doble 2)", "201  (Individual)", "103  (Doble 3)", "999  (No existe)",
      "A1  (Suite)"},
     "INSERT INTO HABITACION (HABITACION_, TIPOHAB_) VALUES ('a1', 'SUI');",
     {"DOB--" DOB_VALORES, "IND--" IND_VALORES, "SUI--" SUI_VALORES},
     R"({"TIPOS_HABITACIONES":[{"TIPOHAB_":"DOB",)" DOB_JSON R"(,{"TIPOHAB_":"IND",)" IND_JSON
     R"(,{"TIPOHAB_":"SUI",)" SUI_JSON "]}"},
    {"OddValuesStayInTheirKeys",
     false,
     {"RAR  (Rara)"},
     "INSERT INTO TIPOHAB (TIPOHAB_, DESCRIPCION, TIPO_CAMA, ADMITE_SUPLETORIO, ADMITE_USOIND,"
     " ADMITE_CUNA, ADMITE_MASCOTA, ADMITE_TERCERH, ADMITE_CUARTOH, ADMITE_NINO,"
     " ADMITE_MAX_NINOS) VALUES ('RAR', 'Ático \"Sol\" \\ d''Été--Plus', NULL, 'S', 'N', 'S',"
     " 'N', 'S', 'N', 'S', NULL);",
     {"RAR--Ático \"Sol\" \\ d'Été--Plus----S--N--S--N--S--N--S--0"},
     R"({"TIPOS_HABITACIONES":[{"TIPOHAB_":"RAR","DESCRIPCION":"Ático \"Sol\" \\ d'Été--Plus",)"
     R"("TIPO_CAMA":"","ADMITE_SUPLETORIO":"S","ADMITE_USO_INDIVIDUAL":"N","ADMITE_CUNA":"S",)"
     R"("ADMITE_MASCOTA":"N","ADMITE_TERCER_HUESPED":"S","ADMITE_CUARTO_HUESPED":"N",)"
     R"("ADMITE_NINO":"S","ADMITE_MAXIMO_NINOS":"0"}]})"},
    {"NoTypesListedGiveNothing", false, {}, "", {}, R"({"TIPOS_HABITACIONES":[]})"},
    // The types' section does not count when rooms are assigned.
    {"NoRoomsListedGiveNothing", true, {}, "", {}, R"({"TIPOS_HABITACIONES":[]})"},
};

class TiposHabitacionTest : public ::testing::TestWithParam<Caso> {};

TEST_P(TiposHabitacionTest, BothForms) {
    const Caso& c = GetParam();
    test::WebFixture web(c.extraSql);
    http::MethodTable t;
    catalog::RegistrarMetodosCatalogo(t);
    web.Publish(std::move(t));
    web.SetIni("Reservas", "AsignarHabitacion", c.asignarHabitacion ? "1" : "0");
    const char* seccion = c.asignarHabitacion ? "NumerosHabitaciones" : "TiposHabitaciones";
    for (const std::string& clave : c.claves) web.SetIni(seccion, clave, "1");
    // Only for an empty room list: a known type in the ignored section, so an empty result shows
    // that section was not read.
    if (c.claves.empty() && c.asignarHabitacion) web.SetIni("TiposHabitaciones", "DOB  (D)", "1");
    web.Start();

    auto lista = web.Call("GetTiposHabitacion");
    // ASSERT rather than EXPECT, so the lines of an error body are never compared.
    ASSERT_EQ(lista.status, 200) << lista.body;
    EXPECT_EQ(lista.Lines(0), c.lineas);
    auto json = web.Call("GetTiposHabitacionJSON");
    ASSERT_EQ(json.status, 200) << json.body;
    EXPECT_EQ(json.Result(0).get<std::string>(), c.json);
}

INSTANTIATE_TEST_SUITE_P(Casos, TiposHabitacionTest, ::testing::ValuesIn(kCasos),
                         [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace vivi
