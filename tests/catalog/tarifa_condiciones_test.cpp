/*
 * Runs the rate-terms web methods through a test web fixture loaded with sample rate data and
 * checks their replies. GetDatosTarifa answers with eighteen lines, and GetDatosTarifaJSON with
 * one JSON text holding the same values under named keys. The extra TarifaCargada method
 * registered here reads the rate kept in the calling session and prices a stay with it. That shows
 * what earlier calls left behind, including after a pricing call and with two sessions at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "catalog/metodos_tarifas.h"
#include "catalog/tarifas/precio_estancia.h"
#include "core/service/llamada.h"
#include "support/web_fixture.h"
#include "tarifa_datos.h"

namespace vivi::catalog {
namespace {

// What the session holds, read as the offers will: without loading a rate first.
std::string TarifaCargada(http::CallContext& ctx) {
    const TarifaActual& t = TarifaDeSesion(ctx);
    const EstanciaTarifa estancia{"DOB", "AD", EncodeDate(2030, 3, 4), EncodeDate(2030, 3, 5),
                                  0,     2,    EncodeDate(2030, 3, 1)};
    // Prices a one-night stay from the 4th of March 2030 with the session's rate, inside the
    // call's transaction; the expected texts show eight prices joined by two hyphens.
    const auto precios = CalcularPrecioDetalle(LlamadaDe(ctx).Tx(), t, estancia, false);
    return t.Nombre + "|" + TextoPreciosDetalle(precios, FormatoNumeros{});
}

class TarifaCondicionesTest : public ::testing::Test {
  protected:
    // The methods must be in the table before Publish and Start. The web member was already built
    // from kTarifasSql before SetUp runs.
    void SetUp() override {
        http::MethodTable t;
        RegistrarMetodosTarifas(t);
        t.Add("TarifaCargada", &TarifaCargada);
        web.Publish(std::move(t));
        web.Start();
    }
    std::vector<std::string> Lineas(int tarifa) {
        auto r = web.Call("GetDatosTarifa", {std::to_string(tarifa)});
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_EQ(r.status, 200) << r.body;
        return r.Lines(0);
    }
    test::WebFixture web{kTarifasSql};
};

// Record form of rate 10, in the same order as the JSON keys after TARIFA_ and NOMBRE_TARIFA.
// Amounts keep two decimals with a comma, dates are yyyy-mm-dd, and list values are joined by two
// hyphens.
const std::vector<std::string> kLineasTarifa10 = {
    "30",         "10,00",        "2",        "1",  "10", "0", "2",     "1",    "3", "2030-01-01",
    "2030-06-30", "LUMAMIJUVISA", "DOB--IND", "AD", "S",  "3", "25,50", "50,00"};

// A rate without a rate row or restrictions row has no terms at all.
const std::vector<std::string> kLineasVacias = {
    "0",          "0,00",       "0", "0", "0", "0", "0", "0",    "0",
    "1899-12-30", "1899-12-30", "",  "",  "",  "N", "0", "0,00", "0,00"};

TEST_F(TarifaCondicionesTest, ConditionsAsLines) {
    EXPECT_EQ(Lineas(10), kLineasTarifa10);
    // A small "s" marks no day; NULL limits restrict nothing.
    auto tercios = Lineas(21);
    ASSERT_EQ(tercios.size(), 18u);
    // Going by the JSON key order, index 11 holds the days of the week and index 3 the minimum
    // nights.
    EXPECT_EQ(tercios[11], "");
    EXPECT_EQ(tercios[3], "0");
}

TEST_F(TarifaCondicionesTest, ConditionsAsJson) {
    // The first result is the JSON as a string. Amounts there use the short form, so 10,00 in the
    // lines becomes "10" and 25,50 becomes "25,5", and dates become dd/mm/yyyy.
    auto r = web.Call("GetDatosTarifaJSON", {"10"});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0).get<std::string>(),
              R"({"DATOS_TARIFA":[{"TARIFA_":"10","NOMBRE_TARIFA":"Tarifa Avanzada",)"
              R"("DIAS_ANTELACION_DTO":"30","DTO_ANTELACION":"10","DIAS_ANTELACION_RESERVA":"2",)"
              R"("MINIMO_NOCHES":"1","MAXIMO_NOCHES":"10","MINIMO_NINOS":"0","MAXIMO_NINOS":"2",)"
              R"("MINIMO_ADULTOS":"1","MAXIMO_ADULTOS":"3","INICIO_VIGENCIA":"01/01/2030",)"
              R"("FIN_VIGENCIA":"30/06/2030","DIAS_SEMANA":"LUMAMIJUVISA",)"
              R"("TIPOS_HABITACIONES":"DOB--IND","REGIMENES":"AD","REEMBOLSABLE":"S",)"
              R"("PLAZO_CANCELACION":"3","IMPORTE_CANCELACION":"25,5","DEPOSITO":"50"}]})");
}

// The sample's rate 1 has NULL validity dates: day 0, which the lines write as its date
// and the JSON as the time alone.
TEST_F(TarifaCondicionesTest, RateWithoutValidityDatesGivesTheTimeAloneInJson) {
    const auto lineas = Lineas(1);
    ASSERT_EQ(lineas.size(), 18u);
    EXPECT_EQ(lineas[9], "1899-12-30");
    EXPECT_EQ(lineas[10], "1899-12-30");
    auto r = web.Call("GetDatosTarifaJSON", {"1"});
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string json = r.Result(0).get<std::string>();
    // The two validity keys are adjacent in the key order, so one find checks both.
    EXPECT_NE(json.find(R"("INICIO_VIGENCIA":"00:00:00","FIN_VIGENCIA":"00:00:00")"),
              std::string::npos)
        << json;
}

TEST_F(TarifaCondicionesTest, UnknownRateClearsThePreviousTerms) {
    // Rate 10 is loaded first in the same session, so an all-empty answer for 999 shows its terms
    // were cleared rather than kept.
    EXPECT_EQ(Lineas(10), kLineasTarifa10);
    EXPECT_EQ(Lineas(999), kLineasVacias);
    auto r = web.Call("GetDatosTarifaJSON", {"999"});
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string json = r.Result(0).get<std::string>();
    // The JSON still echoes the requested number, with an empty name and the flag at "N".
    EXPECT_NE(json.find(R"("TARIFA_":"999","NOMBRE_TARIFA":"")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("REEMBOLSABLE":"N")"), std::string::npos) << json;
}

TEST_F(TarifaCondicionesTest, PricingWithTheAlternativeLeavesTheRequestedRateLoaded) {
    auto r = web.Call("CalcularPrecioBaseDetalle",
                      {"DOB", "AD", "2030-03-09", "2030-03-11", "N", "N", "N", "N", "N", "N", "N",
                       "0", "0", "2", "10", "2030-03-01"});
    ASSERT_EQ(r.status, 200) << r.body;
    // The probe runs in the same session and must show rate 10's name, "Tarifa Avanzada" as the
    // JSON test gives it, along with that rate's prices.
    auto cargada = web.Call("TarifaCargada");
    ASSERT_EQ(cargada.status, 200) << cargada.body;
    EXPECT_EQ(cargada.Result(0).get<std::string>(),
              "Tarifa Avanzada|80,00--20,00--10,00--5,00--12,50--25,00--25,00--15,00");
}

TEST_F(TarifaCondicionesTest, EachSessionKeepsItsOwnRate) {
    struct Sesion {
        int tarifa;
        std::string esperado;
        std::string id;
        std::vector<std::string> fallos;
    };
    Sesion sesiones[] = {
        {10, "Tarifa Avanzada|80,00--20,00--10,00--5,00--12,50--25,00--25,00--15,00", "", {}},
        {20, "IVA incluido|100,00--0,00--0,00--0,00--0,00--0,00--0,00--0,00", "", {}},
    };
    // Each thread loads its own rate and probes it in its own session, 15 times, recording any
    // failed load and any answer other than its own rate's.
    auto trabajo = [this](Sesion& s) {
        for (int i = 0; i < 15; ++i) {
            auto carga = web.CallIn(s.id, "GetDatosTarifa", {std::to_string(s.tarifa)});
            if (carga.status != 200) s.fallos.push_back(carga.body);
            auto r = web.CallIn(s.id, "TarifaCargada");
            // On a failed call the body is recorded instead, so the failure message shows the
            // server's answer.
            const std::string leido = r.status == 200 ? r.Result(0).get<std::string>() : r.body;
            if (leido != s.esperado) s.fallos.push_back(leido);
        }
    };
    // std::ref is needed because std::thread copies its arguments, and the lambda must write into
    // the original Sesion.
    std::thread a(trabajo, std::ref(sesiones[0]));
    std::thread b(trabajo, std::ref(sesiones[1]));
    a.join();
    b.join();
    for (const auto& s : sesiones) {
        // gtest evaluates the streamed message only when the expectation fails, so front() is
        // reached only when fallos holds an entry.
        EXPECT_TRUE(s.fallos.empty()) << s.tarifa << ": " << s.fallos.front();
    }
}

}  // namespace
}  // namespace vivi::catalog
