// The occupancy of a hotel of real size (20,000 reservation lines over six years): 20 years
// of it answered in a few seconds, each month's nights as the lines make them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "billing/metodos_clientes.h"
#include "core/http/method_table.h"
#include "support/hotel_real.h"
#include "support/web_fixture.h"

namespace vivi {
namespace {

using Reloj = std::chrono::steady_clock;

TEST(OcupacionHotelReal, VeinteAniosDeUnHotelDeVerdadSeContestanEnSegundosYCuadran) {
    test::WebFixture web;
    http::MethodTable t;
    billing::RegistrarMetodosClientes(t);
    web.Publish(std::move(t));
    web.Start();
    const test::NochesPorMes esperadas = [&] {
        auto bd = web.Attach();
        return test::AnadirHotelReal(bd);
    }();
    std::string anios, lista;
    for (int anio = 2030; anio < 2050; ++anio) anios += std::to_string(anio) + "--";
    for (int anio = 2040; anio < 2047; ++anio) {  // the last stays end in 2046
        const auto it = esperadas.find(anio);
        ASSERT_NE(it, esperadas.end()) << anio;
        lista += "[" + std::to_string(anio) + "--";
        for (int m = 0; m < 12; ++m) lista += (m ? "," : "") + std::to_string(it->second[m]);
        lista += "]";
    }
    const auto inicio = Reloj::now();
    const auto r = web.Call("GetOcupacionMensual", {anios});
    const auto tiempo = Reloj::now() - inicio;
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string texto = r.Result(0).get<std::string>();
    // A statement per day took over 30 s for these 20 years (40 s in a release build on a
    // hotel of this size); one read a year, under half a second.
    EXPECT_LT(tiempo, std::chrono::seconds(10))
        << std::chrono::duration_cast<std::chrono::milliseconds>(tiempo).count() << " ms";
    const auto desde = texto.find("[2040--");
    ASSERT_NE(desde, std::string::npos) << texto;
    EXPECT_EQ(texto.substr(desde, lista.size()), lista);
    EXPECT_NE(texto.find("[2047--0,0,0,0,0,0,0,0,0,0,0,0]"), std::string::npos) << texto;
}

}  // namespace
}  // namespace vivi
