// Outside services that fail while the service works: the channel manager during a save,
// the dynamic-DNS provider at its timer. The service answers, logs, keeps its data whole
// and gives back what it took.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "channel/noip/noip_job.h"
#include "channel/noip/noip_password.h"
#include "core/http/method_table.h"
#include "core/ini/service_settings.h"
#include "proceso.h"
#include "support/fake_channel_manager.h"
#include "support/loopback_https_server.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"
#include "webres/guardar/guardar_reserva.h"
#include "webres/guardar/reservas_web.h"
#include "webres/metodos_reservas.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using test::Cab;
using test::Det;
using test::Lista;
using Fallo = test::FakeChannelManager::Failure;

const std::string kError(webres::kErrorGuardarReserva);
constexpr std::string_view kLogPushFallido =
    "* Error al comprobar la disponibilidad del channel manager: ";
constexpr std::string_view kLogCaida = "No se puede contactar con el channel manager: ";
constexpr std::string_view kLogSolo = "No se ha podido hacer el envío al channel manager (";

// Attachments open on the hotel database, the checker's own left out.
constexpr std::string_view kConexiones =
    "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
    "AND MON$SYSTEM_FLAG = 0";

struct CasoChannel {
    const char* nombre;
    Fallo fallo;
    bool caido;                         // the channel manager's port refuses connections
    std::chrono::milliseconds retraso;  // every reply waits this long
    // What the log says of the push: that it failed (an error that another try would meet
    // again), that the channel manager is out of reach (no answer, or none that is an
    // XML-RPC result or fault: the push stays for another try), that it refused the push
    // (a fault or an error status: the push stays for another try, alone), or nothing
    // wrong (empty).
    std::string_view aviso;
};

class ChannelEnFallo : public testing::TestWithParam<CasoChannel> {
  protected:
    ChannelEnFallo() {
        web.Exec(
            "UPDATE CONFIG SET OPTIONVALUE = '1' WHERE OPTIONNAME = 'ChannelManager';"
            "UPDATE CM_CHANNEL SET USR_HOTEL = 'hotel', PASS_HOTEL = 'secreto', "
            "KEY_RIZURU = 'clave', URL = '" +
            fake.Url("/token") + "';");
        web.SetIni(
            "ChannelManager", "Host",
            GetParam().caido ? "127.0.0.1:" + std::to_string(test::PuertoLibre()) : fake.host());
        web.SetIni("ChannelManager", "VerifyCertificate", "0");
    }
    void SetUp() override {
        test::HoyUnoDeMayo();
        http::MethodTable t;
        webres::RegistrarMetodosReservas(t);
        web.Publish(std::move(t));
        web.Start();
    }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    std::string Guardar(std::string& sesion, const Det& d) {
        const auto r = web.CallIn(sesion, "GuardarReserva", {Cab().Texto(), "", Lista({d})});
        if (r.status != 200) return "<status " + std::to_string(r.status) + "> " + r.body + r.error;
        return r.Result(0).get<std::string>();
    }
    bool EnLog(std::string_view prefijo) const {
        for (const auto& m : web.LogMessages())
            if (m.rfind(prefijo, 0) == 0) return true;
        return false;
    }

    test::WebFixture web;
    test::TempDir dir;
    test::TestCert cert = test::MakeTestCert(dir.path() / "cert");
    test::FakeChannelManager fake{cert};
};

TEST_P(ChannelEnFallo, TheSaveIsWholeAnsweredAndLoggedAndTheServiceGoesOn) {
    const CasoChannel& c = GetParam();
    std::string sesion;
    Det antes;
    antes.entrada = "2026-07-01";
    antes.salida = "2026-07-03";
    ASSERT_EQ(Guardar(sesion, antes).front(), 'P');  // warms the pool up
    const long long conexiones = web.Scalar(kConexiones);

    fake.Fail("acquire_token", c.fallo);
    fake.Delay(c.retraso);
    auto guardada = std::async(std::launch::async, [&] {
        std::string otra;
        return Guardar(otra, Det());
    });
    if (c.retraso > 0ms) {
        // The slow push runs after the commit and outside the booking lock: another
        // engine's save is answered meanwhile.
        std::this_thread::sleep_for(200ms);
        Det sin_sitio;
        sin_sitio.habitacion = "XXX";
        std::string tercera;
        const auto inicio = std::chrono::steady_clock::now();
        EXPECT_EQ(Guardar(tercera, sin_sitio), kError);
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, c.retraso);
    }
    const std::string localizador = guardada.get();

    // The reservation is saved whatever the channel manager did, with its line.
    ASSERT_EQ(localizador.size(), 16u) << localizador;
    auto lineas = [&] {
        auto att = web.Attach();
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add(
            "SELECT COUNT(*) AS N FROM DETALLERESERVA_PROVISIONAL D JOIN RESERVA_PROVISIONAL R "
            "ON R.RESERVAPROV_=D.RESERVAPROV_ WHERE R.LOCALIZADOR_=:LOC");
        q.SetString("LOC", localizador);
        q.Open();
        return q.get<int>("N");
    };
    EXPECT_EQ(lineas(), 1);
    web.EsperarEnvios();
    for (const std::string_view aviso : {kLogPushFallido, kLogCaida, kLogSolo}) {
        EXPECT_EQ(EnLog(aviso), aviso == c.aviso) << aviso;
    }
    EXPECT_TRUE(EnLog("Reserva guardada con éxito. Localizador: " + localizador));

    // The service keeps answering once the channel manager is back, and the calls gave
    // their attachments back to the pool.
    fake.Fail("acquire_token", Fallo::kNone);
    fake.Delay(0ms);
    Det despues;
    despues.entrada = "2026-07-10";
    despues.salida = "2026-07-11";
    EXPECT_EQ(Guardar(sesion, despues).front(), 'P');
    EXPECT_TRUE(test::EsperarA([&] { return web.Scalar(kConexiones) <= conexiones + 2; }, 10s))
        << web.Scalar(kConexiones) << " attachments, " << conexiones << " before";
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ChannelEnFallo,
    testing::Values(CasoChannel{"Down", Fallo::kNone, true, 0ms, kLogCaida},
                    // Only an XML-RPC result or fault is an answer.
                    CasoChannel{"Garbage", Fallo::kGarbage, false, 0ms, kLogCaida},
                    CasoChannel{"EmptyBody", Fallo::kEmptyBody, false, 0ms, kLogCaida},
                    CasoChannel{"MaintenancePage", Fallo::kMaintenance, false, 0ms, kLogCaida},
                    // A refusal may pass (an expired token, too many at once).
                    CasoChannel{"Fault", Fallo::kFault, false, 0ms, kLogSolo},
                    CasoChannel{"OddFault", Fallo::kOddFault, false, 0ms, kLogSolo},
                    CasoChannel{"Refused", Fallo::kStatus, false, 0ms, kLogSolo},
                    CasoChannel{"InvalidToken", Fallo::kInvalidToken, false, 0ms, kLogSolo},
                    // Whatever fails once the request is under way may pass.
                    CasoChannel{"NoStatusLine", Fallo::kNoStatusLine, false, 0ms, kLogCaida},
                    CasoChannel{"AnswerWithoutStatusLineOrHeader", Fallo::kBareBody, false, 0ms,
                                kLogCaida},
                    CasoChannel{"Huge", Fallo::kHugeUnannounced, false, 0ms, kLogCaida},
                    CasoChannel{"ServerError", Fallo::kHttpError, false, 0ms, kLogCaida},
                    CasoChannel{"DropsTheConnection", Fallo::kDrop, false, 0ms, kLogCaida},
                    CasoChannel{"Slow", Fallo::kNone, false, 1000ms, ""}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The dynamic-DNS provider answering more slowly than the job waits: the run ends at the
// job's own time-out, says so in the log, and the next run sends the update again.
TEST(NoIpEnFallo, ASlowProviderTimesOutIsLoggedAndGetsTheUpdateNextRun) {
    std::atomic<bool> lento{true};
    std::atomic<int> recibidas{0};
    test::LoopbackServer eco(
        [](const test::LoopbackRequest&) {
            return test::LoopbackResponse{200, "text/html",
                                          "<body>Current IP Address: 203.0.113.7</body></html>"};
        },
        std::nullopt);
    test::LoopbackServer proveedor(
        [&](const test::LoopbackRequest&) {
            ++recibidas;
            if (lento) std::this_thread::sleep_for(1000ms);
            return test::LoopbackResponse{200, "text/plain", "good 203.0.113.7"};
        },
        std::nullopt);
    test::TempDir dir;
    ServiceSettings settings(dir.path());
    TIniFile& ini = settings.IniServicio();
    ini.WriteString("No-Ip", "Host", "casa.example.net");
    ini.WriteString("No-Ip", "Usuario", "usuario");
    ini.WriteString("No-Ip", "Password", channel::CodificarPasswordNoIp("clave"));
    ini.WriteString("No-Ip", "EchoUrl", eco.host());
    ini.WriteString("No-Ip", "UpdateUrl", proveedor.host());
    test::RecordingLogger log;
    channel::HttpOptions http;
    http.connect_timeout = 300ms;
    http.timeout = 300ms;
    channel::NoIpJob job(log, settings, http);

    const auto inicio = std::chrono::steady_clock::now();
    job.ActualizarNoIp();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 900ms);
    ASSERT_EQ(log.service().size(), 1u);
    EXPECT_TRUE(log.service()[0].texto.starts_with("Error actualizando ip. ")) << log.service()[0];

    lento = false;
    std::this_thread::sleep_for(1200ms);  // the fake serves one request at a time
    job.ActualizarNoIp();
    EXPECT_EQ(recibidas.load(), 2);
    ASSERT_EQ(log.service().size(), 2u);
    EXPECT_EQ(log.service()[1].texto,
              "Servidor No-ip actualizado. La IP ha cambiado a 203.0.113.7");
}

}  // namespace
}  // namespace vivi
