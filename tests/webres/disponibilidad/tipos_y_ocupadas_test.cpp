/*
 * Tests two availability answers over HTTPS against the sample hotel: a JSON list of room types
 * with their free-room counts, and a JSON list of booked rooms over a date range. TiposLibres
 * publishes the free-type step with the web type list fixed by the test, or an empty list. The
 * fixture pins the clock to 1 May 2026, registers the availability methods plus TiposLibres, and
 * starts the server before each test. Texto returns the method's string result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/http/method_table.h"
#include "core/service/llamada.h"
#include "core/time/clock.h"
#include "core/time/datetime.h"
#include "support/web_fixture.h"
#include "webres/disponibilidad/tipos_habitacion_libres.h"
#include "webres/metodos_disponibilidad.h"

// Over the sample hotel (see habitaciones_libres_test.cpp); today is 1 May 2026.

namespace vivi {
namespace {

// Values are in the key order of the JSON output, from TIPOHAB_ through ADMITE_MAXIMO_NINOS. The
// "--" and quotes inside the IND texts check that values are written as given, with quotes
// escaped.
const std::vector<webres::ValoresTipoHabitacion> kTiposWeb = {
    {"DOB", "Habitación doble", "Dos camas", "S", "S", "S", "N", "S", "N", "S", "2"},
    {"IND", "Individual -- económica", "Cama \"individual\"", "N", "N", "S", "N", "N", "N", "N",
     "0"},
    {"SUI", "Suite nupcial", "Cama de matrimonio", "S", "N", "S", "S", "S", "S", "S", "2"},
};

// The free room types are a private step of the priced offers; published here to reach
// them over HTTPS, with the web list given by the test.
std::string TiposLibres(http::CallContext& ctx, http::DateTimeArg entrada, http::DateTimeArg salida,
                        bool ninguno) {
    Llamada& l = LlamadaDe(ctx);
    // With ninguno set, the step gets no web types at all, which the first test expects to produce
    // an empty TIPOS_HABITACIONES array.
    return webres::GetTiposHabitacionLibresJSON(
        l.Tx(), l.Ini(), ninguno ? std::vector<webres::ValoresTipoHabitacion>{} : kTiposWeb,
        entrada.value, salida.value);
}

class TiposYOcupadasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Pinned because a stay arriving before today counts as having nothing free; TearDown
        // clears it so later tests see the real clock.
        clock::SetNowForTesting(ToTimePoint(EncodeDate(2026, 5, 1) + EncodeTime(10, 0, 0)));
        http::MethodTable t;
        webres::RegistrarMetodosDisponibilidad(t);
        t.Add("TiposLibres", &TiposLibres);
        web.Publish(std::move(t));
        web.Start();
    }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    // On a non-200 answer it returns the raw body, so the failing comparison shows the server's
    // error instead of an empty string.
    std::string Texto(std::string_view metodo, const std::vector<std::string>& args) {
        auto r = web.Call(metodo, args);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.Result(0).get<std::string>() : r.body;
    }

    test::WebFixture web;
};

TEST_F(TiposYOcupadasTest, FreeRoomTypesCarryTheirValuesAndTheirCount) {
    // A type's own values go out unchanged, "--" and quotes included.
    const std::string dob =
        R"({"TIPOHAB_":"DOB","DESCRIPCION":"Habitación doble","TIPO_CAMA":"Dos camas",)"
        R"("ADMITE_SUPLETORIO":"S","ADMITE_USO_INDIVIDUAL":"S","ADMITE_CUNA":"S",)"
        R"("ADMITE_MASCOTA":"N","ADMITE_TERCER_HUESPED":"S","ADMITE_CUARTO_HUESPED":"N",)"
        R"("ADMITE_NINO":"S","ADMITE_MAXIMO_NINOS":"2","LIBRES":)";
    const std::string ind =
        R"({"TIPOHAB_":"IND","DESCRIPCION":"Individual -- económica",)"
        R"("TIPO_CAMA":"Cama \"individual\"","ADMITE_SUPLETORIO":"N",)"
        R"("ADMITE_USO_INDIVIDUAL":"N","ADMITE_CUNA":"S","ADMITE_MASCOTA":"N",)"
        R"("ADMITE_TERCER_HUESPED":"N","ADMITE_CUARTO_HUESPED":"N","ADMITE_NINO":"N",)"
        R"("ADMITE_MAXIMO_NINOS":"0","LIBRES":)";
    const std::string sui =
        R"({"TIPOHAB_":"SUI","DESCRIPCION":"Suite nupcial","TIPO_CAMA":"Cama de matrimonio",)"
        R"("ADMITE_SUPLETORIO":"S","ADMITE_USO_INDIVIDUAL":"N","ADMITE_CUNA":"S",)"
        R"("ADMITE_MASCOTA":"S","ADMITE_TERCER_HUESPED":"S","ADMITE_CUARTO_HUESPED":"S",)"
        R"("ADMITE_NINO":"S","ADMITE_MAXIMO_NINOS":"2","LIBRES":)";
    // Builds the full expected answer with each LIBRES count quoted as a string, always in the
    // order DOB, IND, SUI.
    auto respuesta = [&](const char* l_dob, const char* l_ind, const char* l_sui) {
        return R"({"TIPOS_HABITACIONES":[)" + dob + '"' + l_dob + R"("},)" + ind + '"' + l_ind +
               R"("},)" + sui + '"' + l_sui + R"("}]})";
    };

    // DOB over 11-12 May: 101 is booked and 103 blocked, but cancelled 102 and 104 are free; the
    // provisional DOB line then takes one, leaving 1. IND has 201 and 202, and SUI has 301.
    EXPECT_EQ(Texto("TiposLibres", {"2026-05-11", "2026-05-12", "false"}),
              respuesta("1", "2", "1"));
    // Arrival before today: every type is still listed, with "0".
    EXPECT_EQ(Texto("TiposLibres", {"2026-04-30", "2026-05-12", "false"}),
              respuesta("0", "0", "0"));
    // Two free IND rooms and four overlapping IND lines without a room: none left, "0"
    // (not "-2").
    web.Exec(
        "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, ANULADA) VALUES (7, 'N');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (7, 1, 'IND', '2026-05-11', '2026-05-12');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (7, 2, 'IND', '2026-05-11', '2026-05-12');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (7, 3, 'IND', '2026-05-10', '2026-05-13');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT)"
        " VALUES (7, 4, 'IND', '2026-05-11', '2026-05-14');");
    // IND has 2 free rooms less 4 overlapping lines without a room; the count is floored at "0",
    // and DOB and SUI are unchanged.
    EXPECT_EQ(Texto("TiposLibres", {"2026-05-11", "2026-05-12", "false"}),
              respuesta("1", "0", "1"));
    EXPECT_EQ(Texto("TiposLibres", {"2026-05-11", "2026-05-12", "true"}),
              R"({"TIPOS_HABITACIONES":[]})");
}

// The range is closed: a stay ending on the first day (10 May) and one starting on the last day
// (12 May) are both listed, while one starting on 13 May is not.
TEST_F(TiposYOcupadasTest, BookedRoomsOverAClosedRange) {
    web.Exec(
        // Ends on the first day of the range, with an agency: listed.
        "INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE, CLIENTE_, AGENCIA_, TIPORESERVA,"
        " CONFIRMADA, POSIBLE, ANULADA) VALUES (10, 'Grupo \"Álamo\"', 2, 1, 'R', 'N', 'S', 'N');"
        "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, NDIAS,"
        " FACTURADA, HAB_OCUPADA) VALUES (10, '104', '2026-05-05', '2026-05-10', 5, 'S', 'O');"
        // Begins on the last day, a customer without second surname, two identical lines.
        "INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE, CLIENTE_, TIPORESERVA,"
        " CONFIRMADA, POSIBLE) VALUES (11, 'Jean-François Müller', 4, 'R', 'S', 'N');"
        "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, NDIAS)"
        " VALUES (11, '201', '2026-05-12', '2026-05-15', 3);"
        "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT, NDIAS)"
        " VALUES (11, '201', '2026-05-12', '2026-05-15', 3);"
        // Begins after the range: not listed.
        "INSERT INTO RESERVA_VESTORA (RESERVA_, CLIENTE_, ANULADA) VALUES (12, 1, 'N');"
        "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT)"
        " VALUES (12, '202', '2026-05-13', '2026-05-15');"
        // A line without its header: listed with zeros and empty texts.
        "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT)"
        " VALUES (99, '301', '2026-05-11', '2026-05-12');");
    // Firm 2 (102, cancelled) overlaps the range and is left out.
    const std::string esperado =
        R"({"HABITACIONES_NO_LIBRES":[)"
        R"({"HABITACION_":"101","TIPOHAB_":"DOB","RESERVA_":"1","CLIENTE_":"1",)"
        R"("NOMBRECLIENTE":"José Ángel Núñez Ibáñez","NOMCLI":"José Ángel","APE1CLI":"Núñez",)"
        R"("APE2CLI":"Ibáñez","AGENCIA_":"0","NOMAGE":"","FECHAIN":"10/05/2026",)"
        R"("FECHAOUT":"12/05/2026","TIPORESERVA":"R","FACTURADA":"N","HAB_OCUPADA":"R",)"
        R"("CONFIRMADA":"S","POSIBLE":"N"},)"
        R"({"HABITACION_":"104","TIPOHAB_":"DOB","RESERVA_":"10","CLIENTE_":"2",)"
        R"("NOMBRECLIENTE":"Grupo \"Álamo\"","NOMCLI":"María Luisa","APE1CLI":"Peña",)"
        R"("APE2CLI":"Gómez","AGENCIA_":"1","NOMAGE":"Viajes Álamo","FECHAIN":"05/05/2026",)"
        R"("FECHAOUT":"10/05/2026","TIPORESERVA":"R","FACTURADA":"S","HAB_OCUPADA":"O",)"
        R"("CONFIRMADA":"N","POSIBLE":"S"},)"
        R"({"HABITACION_":"201","TIPOHAB_":"IND","RESERVA_":"11","CLIENTE_":"4",)"
        R"("NOMBRECLIENTE":"Jean-François Müller","NOMCLI":"Jean-François","APE1CLI":"Müller",)"
        R"("APE2CLI":"","AGENCIA_":"0","NOMAGE":"","FECHAIN":"12/05/2026",)"
        R"("FECHAOUT":"15/05/2026","TIPORESERVA":"R","FACTURADA":"","HAB_OCUPADA":"",)"
        R"("CONFIRMADA":"S","POSIBLE":"N"},)"
        R"({"HABITACION_":"301","TIPOHAB_":"SUI","RESERVA_":"0","CLIENTE_":"0",)"
        R"("NOMBRECLIENTE":"","NOMCLI":"","APE1CLI":"","APE2CLI":"","AGENCIA_":"0","NOMAGE":"",)"
        R"("FECHAIN":"11/05/2026","FECHAOUT":"12/05/2026","TIPORESERVA":"","FACTURADA":"",)"
        R"("HAB_OCUPADA":"","CONFIRMADA":"","POSIBLE":""}]})";
    // The two identical lines for 201 appear once. Rows come out ordered by room number, with
    // dates as dd/mm/yyyy, and a line without its header gets "0" and empty fields.
    EXPECT_EQ(Texto("GetHabitacionesNoLibres", {"2026-05-10", "2026-05-12"}), esperado);
    // The time of day plays no part.
    EXPECT_EQ(Texto("GetHabitacionesNoLibres", {"2026-05-10 18:30:00", "2026-05-12 06:00:00"}),
              esperado);
    // A range with no stay in it still answers with an empty array, not an error.
    EXPECT_EQ(Texto("GetHabitacionesNoLibres", {"2027-01-01", "2027-01-31"}),
              R"({"HABITACIONES_NO_LIBRES":[]})");
}

}  // namespace
}  // namespace vivi
