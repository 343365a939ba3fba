/*
 * Tests the monthly statistics methods for a list of years separated by "--". They give the
 * occupied room nights per month and the invoiced total per series and month, either as bracketed
 * text or as JSON. kDatos adds firm reservations and invoices in years the sample does not use, so
 * each expected figure comes only from those rows. PartirAnios is checked directly, and the web
 * methods through a WebFixture published and started in SetUp. The tests also cover failure on
 * years that are no number and refusal of lists longer than kMaxAniosEstadisticas before any year
 * is read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "billing/estadisticas/meses.h"
#include "billing/metodos_clientes.h"
#include "core/http/method_table.h"
#include "support/https_client.h"
#include "support/web_fixture.h"

namespace vivi {
namespace {

// Firm details in years the sample does not use (its own stays are in May 2026):
//   30  room 201, 30/01 to 02/02/2030: across the month end
//   31  room 201 again, 31/01 to 01/02/2030: the same room on a night already counted
//   32  no room, March 2030: not counted
//   33  cancelled, room 202, April 2030: not counted
//   34  room 203, 31/12/2030 to 02/01/2031: across the year end
//   35  room 204, 28/02 to 01/03/2028: leap-year February
// Invoices: series A in January, February and December 2030 (one a negative
// rectification), series B in January 2030.
constexpr std::string_view kDatos = R"SQL(
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, ANULADA) VALUES (30, 'R203001010000030', 'N');
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, ANULADA) VALUES (31, 'R203001010000031', NULL);
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, ANULADA) VALUES (32, 'R203001010000032', 'N');
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, ANULADA) VALUES (33, 'R203001010000033', 'S');
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, ANULADA) VALUES (34, 'R203001010000034', 'N');
INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, ANULADA) VALUES (35, 'R202801010000035', 'N');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) VALUES (30, '201', '2030-01-30', '2030-02-02');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) VALUES (31, '201', '2030-01-31', '2030-02-01');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) VALUES (32, NULL, '2030-03-01', '2030-03-05');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) VALUES (33, '202', '2030-04-01', '2030-04-03');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) VALUES (34, '203', '2030-12-31', '2031-01-02');
INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) VALUES (35, '204', '2028-02-28', '2028-03-01');
INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_, TIPO, FECHA, IMPORTETOTAL) VALUES ('A', 1, 'F', '2030-01-15', 100.5);
INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_, TIPO, FECHA, IMPORTETOTAL) VALUES ('A', 2, 'F', '2030-01-31', 20);
INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_, TIPO, FECHA, IMPORTETOTAL) VALUES ('A', 3, 'F', '2030-02-01', 1250);
INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_, TIPO, FECHA, IMPORTETOTAL) VALUES ('A', 4, 'R', '2030-12-31', -30.25);
INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_, TIPO, FECHA, IMPORTETOTAL) VALUES ('B', 1, 'F', '2030-01-10', 999);
)SQL";

class EstadisticasTest : public ::testing::Test {
  protected:
    EstadisticasTest() : web(kDatos) {}
    void SetUp() override {
        http::MethodTable t;
        billing::RegistrarMetodosClientes(t);
        web.Publish(std::move(t));
        web.Start();
    }
    std::string Texto(std::string_view metodo, const std::vector<std::string>& args) {
        auto r = web.Call(metodo, args);
        EXPECT_EQ(r.status, 200) << metodo << ": " << r.body;
        return r.status == 200 ? r.Result(0).get<std::string>() : std::string();
    }
    test::WebFixture web;
};

// A piece ends at "--" only after at least one character, and a trailing separator adds no empty
// piece. A leading "--" therefore stays inside the first piece, and "2030----2031" splits into
// "2030" and "--2031".
TEST(PartirAniosTest, PiecesEndAtEachSeparatorAfterTheFirstCharacter) {
    struct Caso {
        std::string anios;
        std::vector<std::string> piezas;
    };
    const std::vector<Caso> casos = {
        {"", {}},
        {"2030", {"2030"}},
        {"2030--2031--2030", {"2030", "2031", "2030"}},
        {"2030--", {"2030"}},
        {"--2030", {"--2030"}},
        {"2030----2031", {"2030", "--2031"}},
    };
    for (const Caso& c : casos) EXPECT_EQ(billing::PartirAnios(c.anios), c.piezas) << c.anios;
}

TEST_F(EstadisticasTest, OccupancyCountsEachRoomOnceANightOverMonthAndYearEnds) {
    // 2030 January has 2 nights, 30 and 31 in room 201, since reservation 31's night of the 31st
    // is the same room and night. February has reservation 30's night of the 1st, and December has
    // reservation 34's night of the 31st. 2031 January holds that stay's night of the 1st. 2028
    // February counts the 28th and 29th. Reservation 32 has no room and 33 is cancelled, so
    // neither counts.
    EXPECT_EQ(Texto("GetOcupacionMensual", {"2030--2031--2028"}),
              "[2030--2,1,0,0,0,0,0,0,0,0,0,1]"
              "[2031--1,0,0,0,0,0,0,0,0,0,0,0]"
              "[2028--0,2,0,0,0,0,0,0,0,0,0,0]");
    // The sample's May: room 101 two nights; room 102's reservation is cancelled.
    EXPECT_EQ(Texto("GetOcupacionMensual", {"2026--"}), "[2026--0,0,0,0,2,0,0,0,0,0,0,0]");
    // An empty list answers the empty text.
    EXPECT_EQ(Texto("GetOcupacionMensual", {""}), "");
}

TEST_F(EstadisticasTest, OccupancyJsonHasOneObjectPerYearInOrder) {
    // Years come out in the order asked, 2031 before 2030, with each count as a string.
    EXPECT_EQ(Texto("GetOcupacionMensualJSON", {"2031--2030"}),
              R"({"OCUPACION_MENSUAL":[)"
              R"({"ENERO":"1","FEBRERO":"0","MARZO":"0","ABRIL":"0","MAYO":"0","JUNIO":"0",)"
              R"("JULIO":"0","AGOSTO":"0","SEPTIEMBRE":"0","OCTUBRE":"0","NOVIEMBRE":"0",)"
              R"("DICIEMBRE":"0"},)"
              R"({"ENERO":"2","FEBRERO":"1","MARZO":"0","ABRIL":"0","MAYO":"0","JUNIO":"0",)"
              R"("JULIO":"0","AGOSTO":"0","SEPTIEMBRE":"0","OCTUBRE":"0","NOVIEMBRE":"0",)"
              R"("DICIEMBRE":"1"}]})");
    // An empty list gives the key with an empty array.
    EXPECT_EQ(Texto("GetOcupacionMensualJSON", {""}), R"({"OCUPACION_MENSUAL":[]})");
}

TEST_F(EstadisticasTest, TurnoverSumsTheSeriesPerMonthWithTheCallsSeparator) {
    // Series A in 2030 gives January 100.5 + 20 = 120,50, February 1250,00 and December the
    // rectification's -30,25. Totals have two decimals after a comma, and months are also
    // separated by commas.
    EXPECT_EQ(Texto("GetFacturacionMensual", {"A", "2030"}),
              "[2030--120,50,1250,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00,-30,25]");
    // A year without invoices gives twelve zeros, and the series filter keeps B's 999 apart from
    // A's January.
    EXPECT_EQ(Texto("GetFacturacionMensual", {"B", "2029--2030"}),
              "[2029--0,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00]"
              "[2030--999,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00,0,00]");
    EXPECT_EQ(Texto("GetFacturacionMensual", {"A", ""}), "");
    // The JSON form drops trailing zeros: 120,5 and 1250.
    EXPECT_EQ(Texto("GetFacturacionMensualJSON", {"A", "2030"}),
              R"({"FACTURACION_MENSUAL":[)"
              R"({"ENERO":"120,5","FEBRERO":"1250","MARZO":"0","ABRIL":"0","MAYO":"0",)"
              R"("JUNIO":"0","JULIO":"0","AGOSTO":"0","SEPTIEMBRE":"0","OCTUBRE":"0",)"
              R"("NOVIEMBRE":"0","DICIEMBRE":"-30,25"}]})");
    EXPECT_EQ(Texto("GetFacturacionMensualJSON", {"A", ""}), R"({"FACTURACION_MENSUAL":[]})");
}

TEST_F(EstadisticasTest, YearThatIsNoNumberFailsTheWholeCall) {
    struct Caso {
        std::string metodo;
        std::vector<std::string> args;
    };
    // A piece with letters, a leading separator, 0 and 10000 each fail the whole call with 500 and
    // an error key.
    const std::vector<Caso> casos = {
        {"GetOcupacionMensual", {"2030--abc"}},
        {"GetOcupacionMensual", {"--2030"}},
        {"GetOcupacionMensual", {"0"}},
        {"GetOcupacionMensualJSON", {"10000"}},
        {"GetFacturacionMensual", {"A", "2030--abc"}},
        {"GetFacturacionMensualJSON", {"A", "--2030"}},
    };
    for (const Caso& c : casos) {
        auto r = web.Call(c.metodo, c.args);
        EXPECT_EQ(r.status, 500) << c.metodo << " " << c.args.back() << ": " << r.body;
        EXPECT_TRUE(r.json.contains("error")) << r.body;
    }
}

// "2030--2030--...": n pieces.
std::string Anios(size_t n, std::string_view primero = "2030") {
    std::string anios(primero);
    for (size_t i = 1; i < n; ++i) anios += "--2030";
    return anios;
}

TEST_F(EstadisticasTest, MoreYearsThanTheCapAreRefusedBeforeAnyIsRead) {
    // The cap is checked against the refusal text, which names 20.
    const size_t cap = billing::kMaxAniosEstadisticas;
    const std::string rechazo = "Demasiados años en la consulta: más de 20.";
    struct Metodo {
        std::string nombre;
        std::vector<std::string> previos;  // the arguments before Anios
        bool json;
    };
    const std::vector<Metodo> metodos = {
        {"GetOcupacionMensual", {}, false},
        {"GetOcupacionMensualJSON", {}, true},
        {"GetFacturacionMensual", {"A"}, false},
        {"GetFacturacionMensualJSON", {"A"}, true},
    };
    struct Caso {
        const char* nombre;
        std::string anios;
        bool rechazada;
    };
    const std::vector<Caso> casos = {
        {"at the cap", Anios(cap), false},
        {"at the cap with a trailing separator", Anios(cap) + "--", false},
        {"one past the cap", Anios(cap + 1), true},
        // Were any year read before the count, this one would fail as no number instead.
        {"one past the cap, the first no year", Anios(cap + 1, "abc"), true},
    };
    for (const Metodo& m : metodos) {
        // Appends the years after the method's earlier arguments, such as the series.
        auto args = [&m](const std::string& anios) {
            std::vector<std::string> a = m.previos;
            a.push_back(anios);
            return a;
        };
        // What the list of one year answers, repeated once per year.
        const std::string uno = Texto(m.nombre, args("2030"));
        std::string esperado;
        if (m.json) {
            // {"KEY":[{...}]}: the one object, once per year.
            const size_t a = uno.find('[') + 1, b = uno.rfind(']');
            esperado = uno.substr(0, a);
            for (size_t i = 0; i < cap; ++i) esperado += (i ? "," : "") + uno.substr(a, b - a);
            esperado += uno.substr(b);
        } else {
            // The text answer is simply the one-year answer repeated cap times.
            for (size_t i = 0; i < cap; ++i) esperado += uno;
        }
        for (const Caso& c : casos) {
            SCOPED_TRACE(m.nombre + ", " + c.nombre);
            const auto r = web.Call(m.nombre, args(c.anios));
            if (!c.rechazada) {
                ASSERT_EQ(r.status, 200) << r.body;
                EXPECT_EQ(r.Result(0), esperado);
                continue;
            }
            // A refusal is an exact JSON error, and it is also the newest log line, after "Error
            // del servidor: ".
            EXPECT_EQ(r.status, 500) << r.body;
            EXPECT_EQ(r.json, http::Json({{"error", rechazo}}));
            EXPECT_EQ(web.LogMessages().back(), "Error del servidor: " + rechazo);
        }
    }
}

// A list as long as a request body holds costs no more than its refusal.
TEST_F(EstadisticasTest, AHundredThousandYearsFailAtOnce) {
    // 100,000 pieces make 599,998 characters: 4, plus 6 for each further "--2030".
    const std::string anios = Anios(100000);
    const std::vector<std::pair<std::string, http::Json>> llamadas = {
        {"GetOcupacionMensual", {anios}},
        {"GetOcupacionMensualJSON", {anios}},
        {"GetFacturacionMensual", {"A", anios}},
        {"GetFacturacionMensualJSON", {"A", anios}},
    };
    for (const auto& [metodo, args] : llamadas) {
        SCOPED_TRACE(metodo);
        test::HttpsRequest peticion;
        peticion.method = "POST";
        // The method name goes in the URL between percent-encoded double quotes, and the years go
        // as _parameters in the JSON body.
        peticion.url = web.Url("%22" + metodo + "%22", {});
        peticion.body = http::Json({{"_parameters", args}}).dump();
        peticion.user = "web";
        const auto inicio = std::chrono::steady_clock::now();
        const test::HttpsResponse r = test::HttpsCall(peticion);
        const auto tardanza = std::chrono::steady_clock::now() - inicio;
        EXPECT_EQ(r.status, 500) << r.error;
        // The whole body is the refusal, the same as for cap + 1 years.
        EXPECT_EQ(r.body, R"({"error":"Demasiados años en la consulta: más de 20."})");
        // The years themselves would take minutes; the bound leaves room for a sanitizer
        // build on a busy machine (1 s was missed by 40 ms under ThreadSanitizer).
        EXPECT_LT(tardanza, std::chrono::seconds(3));
    }
}

}  // namespace
}  // namespace vivi
