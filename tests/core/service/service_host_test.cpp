/*
 * Tests for TDuzaruvIvaVuvovu, the service host. They cover the daily restart window in local
 * time, a restart that falls in a pause being held until the continue, and job timers set from the
 * ini settings. They also cover the HTTPS listener's behaviour around missing or broken
 * certificates and pause and continue, and the release of hotel database attachments on pause.
 * Each test builds a Host over a temporary service folder. Tests that need a listener go through
 * EnPuertoLibre or EnMarcha, which write a free port into the folder's ini before starting. The
 * clock override set with clock::SetNowForTesting is shared across the whole process, so fixtures
 * that set it clear it in TearDown.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/ini/ini_file.h"
#include "core/service/duzaruv_iva_vuvovu.h"
#include "core/time/clock.h"
#include "support/carpeta_servicio.h"
#include "support/conexion_cruda.h"
#include "support/esperar.h"
#include "support/https_client.h"
#include "support/puerto_libre.h"
#include "support/test_cert.h"
#include "support/test_db.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using test::CarpetaServicio;

// Builds today's date in local time at the given hour, minute and second. A tm_isdst of -1 lets
// mktime decide daylight saving itself, so the timer sees the wall-clock hour that was asked for
// on any day of the year.
clock::TimePoint HoraLocalHoy(int h, int m, int s) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_hour = h;
    local.tm_min = m;
    local.tm_sec = s;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// A service over the folder's data that is built but not started; tests that need it listening go
// through EnPuertoLibre.
struct Host {
    explicit Host(const CarpetaServicio& c, TDuzaruvIvaVuvovu::Opciones opciones = {2, 40min, 30s})
        : datos({c.Datos(), c.Datos(), 4, 3}), servicio(datos, io, std::move(opciones)) {}
    // io and datos are declared before servicio because members are built in declaration order and
    // servicio's constructor takes both; moving them below it would hand it unbuilt objects.
    boost::asio::io_context io;
    TFVivizodOvoData datos;
    TDuzaruvIvaVuvovu servicio;
};

// A host of the folder on a loopback port found free, with `arrancar` run on it; while it
// says the port was taken before the host bound it (by another process), again on another.
// Without a port in the settings the service listens on 8090, which another test or the
// demo of scripts/run.sh may hold.
Host& EnPuertoLibre(std::optional<Host>& host, const CarpetaServicio& carpeta,
                    const std::function<bool(Host&)>& arrancar,
                    const TDuzaruvIvaVuvovu::Opciones& opciones = {2, 40min, 30s}) {
    for (int intento = 1;; ++intento) {
        carpeta.EscribirIni("Server", "HttpPort", std::to_string(test::PuertoLibre()));
        host.emplace(carpeta, opciones);
        // On the fifth try the host is returned even if arrancar failed, so the caller's own
        // assertions report the failure instead of the loop going on forever.
        if (arrancar(*host) || intento == 5) return *host;
        // Drops the host whose start failed before a fresh free port is written for the next try.
        host.reset();
    }
}

// A host of the folder, with its certificate, started and listening on a port found free.
Host& EnMarcha(std::optional<Host>& host, const CarpetaServicio& carpeta) {
    // The certificate is written before the start so that ServiceStart can load it and listen.
    carpeta.ConCertificado();
    return EnPuertoLibre(host, carpeta, [](Host& h) { return h.servicio.ServiceStart(); });
}

// A local time of day for one tick of the restart timer, and whether that tick must restart the
// service.
struct CasoReinicio {
    int h, m, s;
    bool reinicia;
};

class TimerReiniciarServicioTest : public testing::TestWithParam<CasoReinicio> {
  protected:
    // The clock override is process-wide; clearing it keeps later tests on the real clock.
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }
};

TEST_P(TimerReiniciarServicioTest, RestartsOnlyInTheThreeOClockHour) {
    const auto& c = GetParam();
    CarpetaServicio carpeta;
    Host host(carpeta);
    int reinicios = 0;
    // The injected restart only counts calls, so the test process itself is never restarted.
    host.servicio.SetReinicio([&] { ++reinicios; });
    clock::SetNowForTesting(HoraLocalHoy(c.h, c.m, c.s));
    // Calls the timer's entry point directly; no io loop is run, so the tick happens at the time
    // set just above.
    host.servicio.TimerReiniciarServicioTimer();
    EXPECT_EQ(reinicios, c.reinicia ? 1 : 0);
    EXPECT_EQ(carpeta.TextoLog().find(", 0, Reiniciando servicio.") != std::string::npos,
              c.reinicia);
}

// The cases sit one second on either side of each edge of the three o'clock hour: 2:59:59 and
// 4:00:00 must not restart, while 3:00:00 and 3:59:59 must.
INSTANTIATE_TEST_SUITE_P(Horas, TimerReiniciarServicioTest,
                         testing::Values(CasoReinicio{2, 59, 59, false}, CasoReinicio{3, 0, 0, true},
                                         CasoReinicio{3, 59, 59, true},
                                         CasoReinicio{4, 0, 0, false}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             // Packs the time into digits, for example 3:59:59 gives "A35959", so
                             // each case name is unique and made only of letters and digits as
                             // gtest requires.
                             return "A" + std::to_string(c.h * 10000 + c.m * 100 + c.s);
                         });

// A restart that falls in a pause would start a process that is not paused, listening and
// opening the hotel database in the middle of the administrator's work: it waits for the
// continue, which makes it instead of listening (the new process listens).
class ReinicioEnPausaTest : public testing::Test {
  protected:
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }
};

TEST_F(ReinicioEnPausaTest, ADailyRestartDueDuringAPauseIsMadeAtTheContinue) {
    const std::string aplazado =
        ", 0, Reinicio del servicio aplazado: est\xE1 en pausa; se reinicia al continuar.";
    struct Caso {
        const char* nombre;
        std::vector<int> horas;  // of the timer's ticks during the pause, each at hh:58
        bool reinicia;
    };
    const Caso casos[] = {
        {"paused at night", {3}, true},
        {"paused over two nights", {3, 4, 3}, true},
        {"paused in the day", {2, 4}, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        CarpetaServicio carpeta;
        std::optional<Host> enMarcha;
        Host& host = EnMarcha(enMarcha, carpeta);
        ASSERT_TRUE(host.servicio.Servidor().running());
        int reinicios = 0;
        host.servicio.SetReinicio([&] { ++reinicios; });
        // The pause is made at 1:30, outside the window, so DoPause itself never falls in the
        // restart hour.
        clock::SetNowForTesting(HoraLocalHoy(1, 30, 0));
        host.servicio.DoPause();

        for (int hora : c.horas) {
            // Each tick is set at minute 58 of the listed hour, so only the hour decides whether
            // the restart is due.
            clock::SetNowForTesting(HoraLocalHoy(hora, 58, 0));
            host.servicio.TimerReiniciarServicioTimer();
        }
        EXPECT_EQ(reinicios, 0);
        EXPECT_FALSE(host.servicio.Servidor().running());
        EXPECT_EQ(host.servicio.Estado(), "VivizodOvo en pausa");
        // In the {3, 4, 3} case two ticks fall in the window but the postponement is logged once,
        // so a restart already pending is not noted again.
        EXPECT_EQ(test::Veces(carpeta.TextoLog(), aplazado), c.reinicia ? 1u : 0u);

        // The continue is made at 5:00, outside the window, yet a pending restart still runs: the
        // postponement is remembered rather than the hour checked again.
        clock::SetNowForTesting(HoraLocalHoy(5, 0, 0));
        EXPECT_TRUE(host.servicio.DoContinue());
        EXPECT_EQ(reinicios, c.reinicia ? 1 : 0);
        // When the continue restarts the service it does not open the listener; when it does not
        // restart, the listener opens as usual.
        EXPECT_EQ(host.servicio.Servidor().running(), !c.reinicia);
        EXPECT_EQ(host.servicio.Estado(),
                  c.reinicia ? "VivizodOvo se reinicia" : "VivizodOvo en marcha");
        EXPECT_EQ(test::Veces(carpeta.TextoLog(), ", 0, Reiniciando servicio."),
                  c.reinicia ? 1u : 0u);
    }
}

// An empty setting means the key is not written, so the service's default applies.
struct CasoTimers {
    std::string habilitarNoIp, anular, intervalo;
    bool noIp, anularActivo;
    std::chrono::milliseconds intervaloAnular;
};

class TimersTest : public testing::TestWithParam<CasoTimers> {};

TEST_P(TimersTest, SettingsEnableAndTimeTheJobTimers) {
    const auto& c = GetParam();
    CarpetaServicio carpeta;
    if (!c.habilitarNoIp.empty()) carpeta.EscribirIni("No-Ip", "HabilitarNoIp", c.habilitarNoIp);
    if (!c.anular.empty()) carpeta.EscribirIni("Reservas", "AnularReservasNoPagadas", c.anular);
    if (!c.intervalo.empty())
        carpeta.EscribirIni("Reservas", "IntervaloAnularReservas", c.intervalo);
    Host host(carpeta);
    EXPECT_EQ(host.servicio.TimerNoIp().Enabled(), c.noIp);
    // The NoIp interval is 10 minutes in every case, whether that timer is enabled or not.
    EXPECT_EQ(host.servicio.TimerNoIp().Interval(), 10min);
    EXPECT_EQ(host.servicio.TimerAnularReservasNoPagadas().Enabled(), c.anularActivo);
    if (c.anularActivo) {
        // The interval is only checked when the timer is enabled.
        EXPECT_EQ(host.servicio.TimerAnularReservasNoPagadas().Interval(), c.intervaloAnular);
    }
    EXPECT_TRUE(host.servicio.TimerReiniciarServicio().Enabled());
    EXPECT_EQ(host.servicio.TimerReiniciarServicio().Interval(), 1h);
}

// "0","1","3" shows the interval is read in minutes (3 gives 3min), and no interval gives 15min.
// An interval of "0" leaves the timer enabled at 0ms, which the TimerPeriodico test shows never
// fires.
INSTANTIATE_TEST_SUITE_P(Ajustes, TimersTest,
                         testing::Values(CasoTimers{"", "", "", false, false, 0ms},
                                         CasoTimers{"1", "1", "", true, true, 15min},
                                         CasoTimers{"0", "1", "3", false, true, 3min},
                                         CasoTimers{"", "0", "3", false, false, 0ms},
                                         CasoTimers{"", "1", "0", false, true, 0ms}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             // Both branches yield std::string, and an empty setting becomes "x";
                             // for example {"", "1", "0"} is named "NoIpxAnular1Intervalo0".
                             auto v = [](const std::string& x) { return x.empty() ? "x" : x; };
                             return "NoIp" + v(c.habilitarNoIp) + "Anular" + v(c.anular) +
                                    "Intervalo" + v(c.intervalo);
                         });

TEST(TimerPeriodico, IntervalZeroNeverFiresAndATickRunsTheJob) {
    boost::asio::io_context io;
    int ticks = 0;
    TimerPeriodico cero(io);
    cero.OnTimer = [&] { ++ticks; };
    // cero is enabled before its interval is set, while rapido is set up the other way round, so
    // both orders are exercised.
    cero.SetEnabled(true);
    cero.SetInterval(0ms);
    TimerPeriodico rapido(io);
    int rapidos = 0;
    rapido.OnTimer = [&] {
        // Stopping the loop on the third tick makes run_for return well before its 2s limit, which
        // only bounds a failing run.
        if (++rapidos == 3) io.stop();
    };
    rapido.SetInterval(5ms);
    rapido.SetEnabled(true);
    io.run_for(2s);
    // cero ran on the same loop for the same time and never fired.
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(rapidos, 3);
}

TEST(TDuzaruvIvaVuvovu, JobTimerEntryPointsRunTheirInjectedJobs) {
    CarpetaServicio carpeta;
    Host host(carpeta);
    // With no job injected, the entry point does nothing and must not fail.
    host.servicio.TimerNoIpTimer();  // no job yet: nothing happens
    int noIp = 0, anular = 0;
    host.servicio.SetTrabajoNoIp([&] { ++noIp; });
    host.servicio.SetTrabajoAnularReservas([&] { ++anular; });
    host.servicio.TimerNoIpTimer();
    host.servicio.TimerAnularReservasNoPagadasTimer();
    EXPECT_EQ(noIp, 1);
    EXPECT_EQ(anular, 1);
}

TEST(TDuzaruvIvaVuvovu, MissingCertificateLogsItsFolderAndKeepsNoListener) {
    CarpetaServicio carpeta;
    std::optional<Host> enMarcha;
    // The lambda runs on each try, so the Cert folder is removed again whenever a new port is
    // tried.
    Host& host = EnPuertoLibre(enMarcha, carpeta, [&](Host& h) {
        std::filesystem::remove_all(carpeta.Datos() / "Cert");
        // The start still reports success without a certificate: the service is up but has no
        // listener.
        EXPECT_TRUE(h.servicio.ServiceStart());
        EXPECT_FALSE(h.servicio.Servidor().running());
        EXPECT_NE(
            carpeta.TextoLog().find(", 2, Error cargando los certificados. Aseg\xFArese de que "
                                    "est\xE1n en " + (carpeta.Datos() / "Cert").string()),
            std::string::npos);
        // No URL DS is written while nothing listens.
        EXPECT_EQ(
            TIniFile(carpeta.Datos() / "VivizodOvo.ini").ReadString("Server", "URL DS", ""),
            "");
        EXPECT_EQ(h.servicio.Estado(),
                  "VivizodOvo no escucha: Error cargando los certificados. Aseg\xC3\xBArese de "
                  "que est\xC3\xA1n en " +
                      (carpeta.Datos() / "Cert").string() + " (lo intenta de nuevo cada minuto)");
        EXPECT_TRUE(h.servicio.TimerReintentoCertificado().Enabled());
        // The retry interval is at most one minute, which matches the "cada minuto" in the state
        // text.
        EXPECT_LE(h.servicio.TimerReintentoCertificado().Interval(), 1min);

        // Once it is there, a pause and a continue open the port.
        carpeta.ConCertificado();
        h.servicio.DoPause();
        EXPECT_EQ(h.servicio.Estado(), "VivizodOvo en pausa");
        // A pause stops the certificate retries.
        EXPECT_FALSE(h.servicio.TimerReintentoCertificado().Enabled());
        // The continue's result becomes the try's result, so a port taken in the meantime leads to
        // another try on a new port.
        return h.servicio.DoContinue();
    });
    EXPECT_TRUE(host.servicio.Servidor().running());
    EXPECT_EQ(host.servicio.Estado(), "VivizodOvo en marcha");
    EXPECT_FALSE(host.servicio.TimerReintentoCertificado().Enabled());
}

// A start without a certificate that loads tries again on the main thread's loop and
// listens as soon as the certificate is there, saying so once; the tries before it say
// nothing new.
TEST(TDuzaruvIvaVuvovu, AStartWithoutCertificateListensOnceItIsThere) {
    CarpetaServicio carpeta;
    std::filesystem::remove_all(carpeta.Datos() / "Cert");
    // The retry interval is passed as the fifth option so that the test runs in milliseconds.
    constexpr auto kReintento = 50ms;
    std::vector<bool> tras;
    std::optional<Host> enMarcha;
    Host& host = EnPuertoLibre(
        enMarcha, carpeta,
        [&](Host& h) {
            // Records the argument of each call to the after-retry callback.
            h.servicio.SetTrasReintento([&](bool escucha) { tras.push_back(escucha); });
            EXPECT_TRUE(h.servicio.ServiceStart());
            // Six retry periods pass without a certificate. tras stays empty, so failing retries
            // do not call the callback.
            h.io.run_for(6 * kReintento);
            EXPECT_FALSE(h.servicio.Servidor().running());
            EXPECT_TRUE(tras.empty());
            carpeta.ConCertificado();
            // Runs the loop one retry period at a time until the callback has been called.
            return test::EsperarA([&] {
                h.io.run_for(kReintento);
                return !tras.empty();
            });
        },
        {2, 40min, 30s, {}, kReintento});
    // Exactly one call, with true.
    EXPECT_EQ(tras, std::vector<bool>{true});
    ASSERT_TRUE(host.servicio.Servidor().running());
    EXPECT_EQ(host.servicio.Estado(), "VivizodOvo en marcha");
    EXPECT_FALSE(host.servicio.TimerReintentoCertificado().Enabled());
    const std::string puerto = std::to_string(host.servicio.Servidor().port());
    // A 404 for an unknown method shows that the HTTPS listener is answering.
    EXPECT_EQ(
        test::HttpsCall({.url = "https://127.0.0.1:" + puerto + "/cloud/service/TVivizodOvo/Nada/"})
            .status,
        404);
    EXPECT_NE(TIniFile(carpeta.Datos() / "VivizodOvo.ini")
                  .ReadString("Server", "URL DS", "")
                  .find(":" + puerto + "/"),
              std::string::npos);
    // Three more periods after listening show that the retries have stopped adding log lines.
    host.io.run_for(3 * kReintento);
    const std::string log = carpeta.TextoLog();
    // The error is logged once across all the failing tries, not once per try.
    EXPECT_EQ(test::Veces(log, "Error cargando los certificados"), 1u) << log;
    EXPECT_EQ(
        test::Veces(log, ", 0, Certificados cargados: VivizodOvo escucha en el puerto " + puerto),
        1u)
        << log;
}

// A continue whose key is half written (a renewal under way) or opens with another pass
// phrase keeps answering with the certificate it had, and the log and the console say
// why.
TEST(TDuzaruvIvaVuvovu, AContinueWithABrokenKeyKeepsAnsweringWithTheCertificateItHad) {
    CarpetaServicio carpeta;
    const auto cert = carpeta.Datos() / "Cert";
    std::optional<Host> enMarcha;
    Host& host = EnMarcha(enMarcha, carpeta);
    ASSERT_TRUE(host.servicio.Servidor().running());
    const int puerto = host.servicio.Servidor().port();
    // Makes a raw TLS handshake and returns the DER of the certificate presented, or "" if the
    // handshake fails, so a failed handshake can never match tenia.
    const auto mostrado = [puerto] {
        test::ConexionCruda c(puerto);
        return c.Saludar() ? c.CertificadoDelServicio() : "";
    };
    const std::string tenia = mostrado();
    ASSERT_EQ(tenia, test::CertificadoDer(cert / "server.crt"));

    // One breakage truncates the key to half its size; the other rewrites the certificate with the
    // pass phrase "otra".
    const std::vector<std::pair<std::string, std::function<void()>>> roturas = {
        {"half written",
         [&] {
             std::filesystem::resize_file(cert / "server.key",
                                          std::filesystem::file_size(cert / "server.key") / 2);
         }},
        {"another pass phrase", [&] { test::MakeTestCert(cert, "otra"); }},
    };
    for (const auto& [nombre, romper] : roturas) {
        SCOPED_TRACE(nombre);
        // Pausing first means the continue is what reloads the certificate.
        host.servicio.DoPause();
        romper();
        EXPECT_TRUE(host.servicio.DoContinue());
        EXPECT_TRUE(host.servicio.Servidor().running());
        EXPECT_EQ(host.servicio.Estado(), "VivizodOvo en marcha");
        EXPECT_FALSE(host.servicio.TimerReintentoCertificado().Enabled());
        // The same certificate is still presented after the failed reload.
        EXPECT_EQ(mostrado(), tenia);
        const std::string log = carpeta.TextoLog();
        EXPECT_NE(log.find(", 2, Error cargando los certificados de " + cert.string() +
                           "; se sigue escuchando con los anteriores: Could not load certificate"),
                  std::string::npos)
            << log;
        // Restores a good certificate so that the next case starts from a working one.
        carpeta.ConCertificado();
    }
    // One such line for each breakage.
    EXPECT_EQ(test::Veces(carpeta.TextoLog(), "se sigue escuchando con los anteriores"), 2u);
}

TEST(TDuzaruvIvaVuvovu, StartWritesUrlAndStartTimeAndPauseContinueKeepThePort) {
    CarpetaServicio carpeta;
    std::optional<Host> enMarcha;
    Host& host = EnMarcha(enMarcha, carpeta);
    ASSERT_TRUE(host.servicio.Servidor().running());
    const auto puerto = host.servicio.Servidor().port();
    const TIniFile ini(carpeta.Datos() / "VivizodOvo.ini");
    const std::string url = ini.ReadString("Server", "URL DS", "");
    EXPECT_NE(url.find(":" + std::to_string(puerto) + "/cloud/service/TVivizodOvo/"),
              std::string::npos) << url;
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    // Only checks that StartTime is written, not its format.
    EXPECT_NE(ini.ReadString("Server", "StartTime", ""), "");

    const std::string llamada =
        "https://127.0.0.1:" + std::to_string(puerto) + "/cloud/service/TVivizodOvo/Nada/";
    EXPECT_EQ(test::HttpsCall({.url = llamada}).status, 404);
    host.servicio.DoPause();
    // While paused, no HTTP answer comes back, so the status is 0; the 3000 ms timeout bounds the
    // wait.
    EXPECT_EQ(test::HttpsCall({.url = llamada, .timeout_ms = 3000}).status, 0);
    host.servicio.DoContinue();
    // The continue reuses the port it had before the pause.
    EXPECT_EQ(host.servicio.Servidor().port(), puerto);
    EXPECT_EQ(test::HttpsCall({.url = llamada}).status, 404);
}

// Opens a read on PAIS through the attachment, so that the attachment holds a statement on that
// table; the rows are not used.
void LeerPaises(db::Attachment& bd) {
    db::Query q(bd.ReadTransaction());
    q.Add("SELECT PAIS FROM PAIS");
    q.Open();
}

// A pause lets go of every attachment to the hotel database (the calls' pool with its kept
// statements, the staff app's pool; start-up's went once start-up was done), and while
// paused a timer's job
// leaves none behind: an administrator can drop a table the calls were reading.
TEST(TDuzaruvIvaVuvovu, PauseLetsGoOfEveryAttachmentToTheHotelDatabase) {
    CarpetaServicio carpeta;
    const auto bd = carpeta.BDHotel();
    // Points the service at that hotel file.
    carpeta.EscribirIni("DB Access", "BD", bd.string());
    Host host(carpeta);
    ServiciosHotel& servicios = host.datos.Servicios();
    host.servicio.SetTrabajoAnularReservas([&] {
        auto prestada = servicios.PoolHotel().Acquire();
        LeerPaises(*prestada);
    });
    // The job runs and leaves its attachment in the hotel pool.
    host.servicio.TimerAnularReservasNoPagadasTimer();
    {
        // A staff pool attachment, given back at the end of the block.
        auto prestada = servicios.PoolsStaff().Tomar(ParametrosBD(bd.string()));
        LeerPaises(*prestada);
    }
    auto monitor = db::Attachment::Attach(test::TestConnect(bd));
    // Two: one idle attachment in each pool; the monitor's own is not counted.
    EXPECT_EQ(test::OtrasConexiones(monitor), 2);

    // (A pool's own thread may be reading the tables' layout on one at that moment: it
    // goes as soon as that ends.)
    auto ninguna = [&] { return test::OtrasConexiones(monitor) == 0; };
    host.servicio.DoPause();
    EXPECT_TRUE(test::EsperarA(ninguna, 5s));
    // A tick during the pause must not leave a new attachment behind.
    host.servicio.TimerAnularReservasNoPagadasTimer();
    EXPECT_TRUE(test::EsperarA(ninguna, 5s));
    {
        db::Transaction tx(monitor);
        db::Query q(tx);
        q.Add("DROP TABLE PAIS");
        EXPECT_NO_THROW(q.Execute());
        // The rollback keeps PAIS, because the job reads it again after the continue.
        tx.Rollback();
    }

    host.servicio.DoContinue();
    host.servicio.TimerAnularReservasNoPagadasTimer();
    // Only the hotel pool attaches again, since the staff pool is not used after the continue.
    EXPECT_EQ(test::OtrasConexiones(monitor), 1);  // kept again for the calls
}

}  // namespace
}  // namespace vivi
