/*
 * Times GetHabsLibresPreciosJSON on a hotel enlarged with many room types and rates. The test is
 * disabled, so it runs only on request. HotelGrande builds SQL text that the fixture runs beside
 * the sample data. The test calls the method three times, printing each call's milliseconds and
 * reply size, and asserts only the status and the number of rate groups.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/http/method_table.h"
#include "webres/guardar/reservas_web.h"
#include "webres/metodos_reservas_cliente.h"

namespace vivi {
namespace {

// A hotel of 12 room types (two rooms each) and 20 web rates that allow every type and
// board type, each with a price and supplement row per type and board.
std::string HotelGrande() {
    std::string sql;
    // Types T1 to T12, each with rooms "-1" and "-2": 24 rooms.
    for (int t = 1; t <= 12; ++t) {
        const std::string tipo = "T" + std::to_string(t);
        sql += "INSERT INTO TIPOHAB (TIPOHAB_, DESCRIPCION, MAXIMO) VALUES ('" + tipo +
               "', 'Tipo " + tipo + "', 2);";
        for (int h = 1; h <= 2; ++h) {
            sql += "INSERT INTO HABITACION (HABITACION_, TIPOHAB_) VALUES ('" + tipo + "-" +
                   std::to_string(h) + "', '" + tipo + "');";
        }
    }
    // Rates 10 to 29 make 20 rates. Each gets 12 types × 4 boards = 48 price rows and 48
    // supplement rows.
    for (int r = 10; r < 30; ++r) {
        const std::string tarifa = std::to_string(r);
        sql +=
            "INSERT INTO TARIFA_VESTORA (TARIFA_, TARIFA, AVANZADA, VISIBLE_WEB, IVA_INC, "
            "ESTADO) VALUES (" +
            tarifa + ", 'Tarifa " + tarifa + "', 'S', 'S', 'S', 'A');";
        for (int t = 1; t <= 12; ++t) {
            for (const char* regimen : {"AD", "MP", "PC", "SA"}) {
                const std::string clave =
                    tarifa + ", 1, 'T" + std::to_string(t) + "', '" + regimen + "'";
                sql +=
                    "INSERT INTO TARIFA_AV_PRECIOS (TARIFA_, PERIODO_, TIPOHAB_, REGIMEN_, "
                    "PRECIO) VALUES (" +
                    clave + ", 80);";
                sql +=
                    "INSERT INTO TARIFA_AV_SUPLEMENTOS (TARIFA_, PERIODO_, TIPOHAB_, "
                    "REGIMEN_, SUPLETORIO, USOINDIVIDUAL, CUNA, MASCOTA, TERCERHUESPED, "
                    "CUARTOHUESPED, NINO) VALUES (" +
                    clave + ", 1, 2, 3, 4, 5, 6, 7);";
            }
        }
    }
    return sql;
}

// A measurement, not a check: run with --gtest_also_run_disabled_tests.
TEST(OfertaGrande, DISABLED_FourteenNightsOverTwelveTypesAndTwentyRates) {
    test::HoyUnoDeMayo();
    test::WebFixture web(HotelGrande());
    http::MethodTable t;
    webres::RegistrarMetodosReservasCliente(t);
    web.Publish(std::move(t));
    for (int i = 1; i <= 12; ++i)
        web.SetIni("TiposHabitaciones", "T" + std::to_string(i) + "  (Tipo)", "1");
    web.Start();
    // Three rounds, each timed and printed on its own, so the first call can be compared with
    // repeated ones.
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        const auto inicio = std::chrono::steady_clock::now();
        auto r = web.Call("GetHabsLibresPreciosJSON",
                          {"2026-05-20", "2026-06-03", "2026-05-01", "true"});
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - inicio)
                            .count();
        ASSERT_EQ(r.status, 200) << r.body;
        const auto oferta = http::Json::parse(r.Result(0).get<std::string>());
        // 20 added rates plus the sample's rate 2 give 21.
        ASSERT_EQ(oferta["PRECIOS_TARIFA_REG_TIPOHAB"].size(), 21u);  // and the sample's rate 2
        std::printf("offer of 14 nights, 12 types, 20 rates: %lld ms (%zu bytes)\n",
                    static_cast<long long>(ms), r.Result(0).get<std::string>().size());
    }
    // There is no fixture, so the fixed clock is cleared here.
    clock::SetNowForTesting(std::nullopt);
}

}  // namespace
}  // namespace vivi
