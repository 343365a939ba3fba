// The channel-manager push of a save, seen from the clients: a channel manager that never
// answers holds up neither the saves nor anyone else, and a live one still gets every
// push, in the order of the saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "catalog/metodos_catalogo.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/method_table.h"
#include "core/time/clock.h"
#include "support/fake_channel_manager.h"
#include "support/servidor_mudo.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"
#include "support/web_fixture.h"
#include "webres/guardar/reservas_web.h"
#include "webres/metodos_reservas.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

constexpr int kGuardados = 16;
// A save that waited for its push would take the channel client's time-outs (10 s to
// connect, 30 s a call). Sixteen saves at once queue on the booking lock: in a release
// build each answers in a few tens of milliseconds, under the sanitizers on a busy
// machine the slowest took up to 1.3 s.
constexpr auto kRespuestaPronta = 3s;

// The hotel works with a channel manager; where it is, each test says.
class EnviosChannel : public testing::Test {
  protected:
    EnviosChannel() {
        web.Exec(
            "UPDATE CONFIG SET OPTIONVALUE = '1' WHERE OPTIONNAME = 'ChannelManager';"
            "UPDATE CM_CHANNEL SET USR_HOTEL = 'hotel', PASS_HOTEL = 'secreto', "
            "KEY_RIZURU = 'clave';");
        web.SetIni("ChannelManager", "VerifyCertificate", "0");
    }
    void SetUp() override {
        test::HoyUnoDeMayo();
        http::MethodTable t;
        catalog::RegistrarMetodosCatalogo(t);
        webres::RegistrarMetodosReservas(t);
        web.Publish(std::move(t));
        web.Start();
    }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    void ChannelEn(const std::string& host, const std::string& url_token) {
        auto att = web.Attach();
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add("UPDATE CM_CHANNEL SET URL = :URL").SetString("URL", url_token).Execute();
        tx.Commit();
        web.SetIni("ChannelManager", "Host", host);
    }
    // The locator, or what came instead.
    std::string Guardar(std::string& sesion, int dia) {
        return test::GuardarNocheDeJulio(web, sesion, dia);
    }

    test::WebFixture web;
    test::TempDir dir;
    test::TestCert cert = test::MakeTestCert(dir.path() / "cert");
};

TEST_F(EnviosChannel, ASilentChannelManagerHoldsUpNeitherTheSavesNorOtherClients) {
    test::ServidorMudo mudo;
    const std::string host = "127.0.0.1:" + std::to_string(mudo.puerto());
    ChannelEn(host, "https://" + host + "/token");
    std::string sesion_previa;
    ASSERT_EQ(Guardar(sesion_previa, 20).size(), 16u);  // the first push is now stuck

    struct Respuesta {
        std::string localizador;
        Reloj::duration tiempo;
    };
    std::vector<std::future<Respuesta>> guardados;
    for (int i = 1; i <= kGuardados; ++i) {
        guardados.push_back(std::async(std::launch::async, [this, i] {
            std::string sesion;
            const auto inicio = Reloj::now();
            std::string localizador = Guardar(sesion, i);
            return Respuesta{std::move(localizador), Reloj::now() - inicio};
        }));
    }
    Reloj::duration peor{};
    for (auto& g : guardados) {
        const Respuesta r = g.get();
        EXPECT_EQ(r.localizador.size(), 16u) << r.localizador;
        EXPECT_LT(r.tiempo, kRespuestaPronta) << r.localizador;
        peor = std::max(peor, r.tiempo);
    }
    std::string otra;
    const auto inicio = Reloj::now();
    const auto paises = web.CallIn(otra, "GetPaisesJSON");
    const auto catalogo = Reloj::now() - inicio;
    EXPECT_EQ(paises.status, 200) << paises.body;
    EXPECT_LT(catalogo, 1s);
    RecordProperty(
        "slowest_save_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(peor).count()));
    RecordProperty(
        "catalogue_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(catalogo).count()));
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM RESERVA_PROVISIONAL WHERE FECHAIN >= '2026-07-01'"),
              kGuardados + 1);
}

TEST_F(EnviosChannel, ALiveChannelManagerGetsEveryPushInTheOrderOfTheSaves) {
    test::FakeChannelManager fake{cert};
    ChannelEn(fake.host(), fake.Url("/token"));
    std::vector<std::string> dias, tokens;
    for (int i = 1; i <= kGuardados; ++i) {
        char dia[16];
        std::snprintf(dia, sizeof dia, "%02d/07/2026", i);
        fake.SetAvail(501, dia, 9);
        dias.push_back(dia);
        tokens.push_back("tok-" + std::to_string(i));
    }
    // Each reply waits, so the saves answer long before their pushes are done.
    fake.Delay(20ms);
    std::string sesion;
    for (int i = 1; i <= kGuardados; ++i) ASSERT_EQ(Guardar(sesion, i).size(), 16u) << i;
    web.EsperarEnvios();

    std::vector<std::string> actualizados;
    for (const auto& u : fake.Updates()) {
        actualizados.push_back(u.day);
        EXPECT_EQ(u.avail, 3) << u.day;  // the four doubles less the night's new line
    }
    EXPECT_EQ(actualizados, dias);
    EXPECT_EQ(fake.Released(), tokens);
}

}  // namespace
}  // namespace vivi
