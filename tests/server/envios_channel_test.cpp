// The channel-manager push of a save, seen from the clients: a channel manager that never
// answers holds up neither the saves nor anyone else, a live one still gets every push, in
// the order of the saves, and the real program loses none to a stop or a kill.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "catalog/metodos_catalogo.h"
#include "core/db/query.h"
#include "core/db/script.h"
#include "core/db/transaction.h"
#include "core/http/method_table.h"
#include "core/time/clock.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/fake_channel_manager.h"
#include "support/https_client.h"
#include "support/servidor_mudo.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"
#include "support/test_db.h"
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

// The real program on a data folder of its own, run after run, with the hotel working with
// a channel manager whose address each run is given.
class EnviosPendientes : public testing::Test {
  protected:
    EnviosPendientes() {
        carpeta_.ConCertificado();
        carpeta_.EscribirIni("DB Access", "BD", bd_.string());
        carpeta_.EscribirIni("ChannelManager", "VerifyCertificate", "0");
        Exec(
            "UPDATE CONFIG SET OPTIONVALUE = '1' WHERE OPTIONNAME = 'ChannelManager';"
            "UPDATE CM_CHANNEL SET USR_HOTEL = 'hotel', PASS_HOTEL = 'secreto', "
            "KEY_RIZURU = 'clave';");
    }
    void Exec(const std::string& sql) {
        auto att = db::Attachment::Attach(test::TestConnect(bd_));
        db::RunScript(att, sql);
    }
    // Set while no run is going: the program has the database to itself meanwhile.
    void ChannelEn(const std::string& host, const std::string& url_token) {
        auto att = db::Attachment::Attach(test::TestConnect(bd_));
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add("UPDATE CM_CHANNEL SET URL = :URL").SetString("URL", url_token).Execute();
        tx.Commit();
        carpeta_.EscribirIni("ChannelManager", "Host", host);
    }
    void Arrancar() {
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, carpeta_);
        ASSERT_TRUE(test::EsperarA([&] { return Llamar("Nada").status != 0; }, 60s));
    }
    test::HttpsResponse Llamar(const std::string& metodo, const std::string& args = "") const {
        return test::HttpsCall({.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                                       "/cloud/service/TVivizodOvo/" + metodo + "/" + args,
                                .user = "web",
                                .timeout_ms = 10000});
    }
    // A one-night save, days ahead of today; the night as the channel manager is asked it.
    std::string Guardar(int dias) {
        test::Det d;
        d.entrada = test::DiaFuturo(dias);
        d.salida = test::DiaFuturo(dias + 1);
        const auto r = Llamar("GuardarReserva", test::EncodeSegment(test::Cab().Texto()) + "//" +
                                                    test::EncodeSegment(test::Lista({d})) + "/");
        EXPECT_EQ(r.status, 200) << r.body << r.error;
        EXPECT_EQ(r.body.substr(0, 12), "{\"result\":[\"") << r.body;
        return d.entrada.substr(8, 2) + "/" + d.entrada.substr(5, 2) + "/" + d.entrada.substr(0, 4);
    }
    std::string Diario() const {
        return test::LeerFichero(carpeta_.Datos() / "EnviosPendientes.txt");
    }

    test::CarpetaServicio carpeta_;
    int puerto_ = 0;
    std::filesystem::path bd_ = carpeta_.BDHotel();
    std::optional<test::Proceso> proceso_;
};

TEST_F(EnviosPendientes, PushesQueuedBehindASilentChannelManagerOutliveAStopAndAKill) {
    constexpr int kPorTanda = 4;
    std::vector<std::string> noches;
    {
        test::ServidorMudo mudo;
        const std::string host = "127.0.0.1:" + std::to_string(mudo.puerto());
        ChannelEn(host, "https://" + host + "/token");

        Arrancar();
        for (int i = 0; i < kPorTanda; ++i) noches.push_back(Guardar(40 + i));
        proceso_->Senal(SIGTERM);
        EXPECT_EQ(proceso_->Esperar(20s), 0);

        // The next run takes the first pushes back and sticks on the first again.
        Arrancar();
        for (int i = 0; i < kPorTanda; ++i) noches.push_back(Guardar(50 + i));
        proceso_->Senal(SIGKILL);
        proceso_->Esperar(20s);
    }
    const std::string diario = Diario();
    EXPECT_EQ(std::count(diario.begin(), diario.end(), '+'), 2 * kPorTanda) << diario;

    test::TempDir dir;
    const test::TestCert cert = test::MakeTestCert(dir.path() / "cert");
    test::FakeChannelManager fake{cert};
    ChannelEn(fake.host(), fake.Url("/token"));
    Arrancar();
    const auto fetched = [&] {
        std::vector<std::string> dias;
        for (const auto& r : fake.Requests()) {
            const std::string abre = "</string></value></param><param><value><string>";
            if (r.body.find("fetch_rooms_values") == std::string::npos) continue;
            dias.push_back(r.body.substr(r.body.rfind(abre) + abre.size(), 10));
        }
        std::sort(dias.begin(), dias.end());
        return dias;
    };
    std::sort(noches.begin(), noches.end());
    EXPECT_TRUE(test::EsperarA([&] { return fetched() == noches && Diario().empty(); }, 60s))
        << testing::PrintToString(fetched()) << "\n" << Diario();
    const auto metodos = fake.Methods();
    EXPECT_EQ(std::count(metodos.begin(), metodos.end(), "acquire_token"), 2 * kPorTanda);
    EXPECT_NE(carpeta_.TextoLog().find("Env\xEDos al channel manager pendientes de antes del "
                                       "arranque: " +
                                       std::to_string(2 * kPorTanda)),
              std::string::npos);
}

}  // namespace
}  // namespace vivi
