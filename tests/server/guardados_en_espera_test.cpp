// Booking engines saving while the booking lock is held (as by a save with a slow commit):
// their calls wait off the server's workers, so the calls of other clients answer
// meanwhile, in a kept session and in a new one, and every save is answered once the lock
// is free: stored, or (one whose turn did not come within the time a call may wait)
// answered busy and not stored.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalog/metodos_catalogo.h"
#include "core/http/method_table.h"
#include "core/time/clock.h"
#include "support/web_fixture.h"
#include "webres/guardar/reservas_web.h"
#include "webres/metodos_reservas.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;

// More than the server's workers (4 in the fixture) and its threads for locking calls.
constexpr int kGuardados = 24;
// Where a read that waits for the lock would wait for ever (the test then frees it).
constexpr auto kPronto = 10s;

class GuardadosEnEspera : public testing::Test {
  protected:
    void SetUp() override {
        test::HoyUnoDeMayo();
        http::MethodTable t;
        catalog::RegistrarMetodosCatalogo(t);
        webres::RegistrarMetodosReservas(t);
        web.Publish(std::move(t));
        web.Start();
    }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    test::WebFixture web;
};

TEST_F(GuardadosEnEspera, LasLecturasNoEsperanAlCerrojoDeReservas) {
    std::string mantenida;
    const auto antes = web.CallIn(mantenida, "GetRegimenesJSON");
    ASSERT_EQ(antes.status, 200) << antes.body;

    std::unique_lock retenido(web.CerrojoReservas());
    std::vector<std::future<std::string>> guardados;
    for (int dia = 1; dia <= kGuardados; ++dia) {
        // Every save has a night of its own.
        guardados.push_back(std::async(std::launch::async, [this, dia] {
            std::string sesion;
            return test::GuardarNocheDeJulio(web, sesion, dia);
        }));
    }
    std::this_thread::sleep_for(1s);  // they come in and queue for the lock

    auto lecturas = std::async(std::launch::async, [this, &mantenida] {
        std::string nueva;
        return std::make_pair(web.CallIn(mantenida, "GetRegimenesJSON"),
                              web.CallIn(nueva, "GetRegimenesJSON"));
    });
    const bool respondidas = lecturas.wait_for(kPronto) == std::future_status::ready;
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM RESERVA_PROVISIONAL WHERE FECHAIN >= '2026-07-01'"),
              0);
    retenido.unlock();
    ASSERT_TRUE(respondidas) << "a catalogue call waited for the booking lock";
    const auto [en_mantenida, en_nueva] = lecturas.get();
    EXPECT_EQ(en_mantenida.body, antes.body);
    EXPECT_EQ(en_nueva.body, antes.body);

    long long guardadas = 0;
    for (auto& g : guardados) {
        const std::string localizador = g.get();
        if (localizador.starts_with("<status 503> ")) continue;
        EXPECT_EQ(localizador.size(), 16u) << localizador;
        ++guardadas;
    }
    EXPECT_GT(guardadas, 0);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM RESERVA_PROVISIONAL WHERE FECHAIN >= '2026-07-01'"),
              guardadas);
}

}  // namespace
}  // namespace vivi
