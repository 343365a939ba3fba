// Long statistics calls from one address on many connections, as a client that asks for 20
// years at once from all its connections: each holds a worker of the server for as long
// as it reads, so past its address's share they wait in that address's queue, and a
// booking engine at another address is answered about as fast as alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "billing/metodos_clientes.h"
#include "core/http/method_table.h"
#include "support/cliente_en_sesion.h"
#include "support/web_fixture.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

// Under the sanitizers 20 years take 0.25 s alone (0.06 s in a release build); 8 keep the
// flood's calls long enough to hold every worker, and the test's wait for them short.
std::string Anios(int n) {
    std::string anios;
    for (int anio = 2030 - n; anio < 2030; ++anio) anios += std::to_string(anio) + "--";
    return anios;
}

double Ms(Reloj::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The measure: beside 16 connections from one address asking for years of
// occupancy, a bystander's median stays within 10 times its median alone (2 ms at least,
// so that timer noise is no measure).
TEST(LlamadasPesadas, AniosDeOcupacionDesdeUnaDireccionNoFrenanAOtra) {
    test::WebFixture web;
    http::MethodTable t;
    billing::RegistrarMetodosClientes(t);
    web.Publish(std::move(t));
    web.Start();
    const std::string pesada = web.Url("GetOcupacionMensualJSON", {Anios(8)});
    const std::string ligera = web.Url("GetFacturacionMensualJSON", {"A", "2030"});

    test::ClienteEnSesion testigo("127.0.0.2");
    ASSERT_EQ(testigo.Get(ligera).status, 200);
    const auto solo = testigo.Mediana(ligera, 15, 20ms);
    std::atomic<int> pesadas{0};
    Reloj::duration junto{};
    {
        std::vector<std::jthread> inundacion;
        for (int i = 0; i < 16; ++i) {
            inundacion.emplace_back([&](std::stop_token parar) {
                test::ClienteEnSesion c("127.0.0.1");
                while (!parar.stop_requested()) {
                    const auto r = c.Get(pesada);
                    EXPECT_EQ(r.status, 200) << r.error << r.body;
                    ++pesadas;
                }
            });
        }
        std::this_thread::sleep_for(1s);  // the flood's calls hold what they may
        junto = testigo.Mediana(ligera, 21, 20ms);
    }
    EXPECT_LE(junto, 10 * std::max<Reloj::duration>(solo, 2ms))
        << "alone " << Ms(solo) << " ms, beside " << Ms(junto) << " ms";
    EXPECT_GT(pesadas.load(), 0);
}

}  // namespace
}  // namespace vivi
