// The real program under faults that come from its clients and its host: clients that go
// away mid-request, a flood of new sessions, a full disk under the log. The program keeps
// answering and gives back its threads and database attachments.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/text/charset.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/conexion_cruda.h"
#include "support/disco_lleno.h"
#include "support/https_client.h"
#include "support/test_db.h"
#include "support/web_fixture.h"
#include "webres/guardar/guardar_reserva.h"
#include "webres/guardar/reservas_web.h"

namespace vivi {
namespace {

using test::ConexionCruda;
using test::DiaFuturo;
using test::Hilos;
using test::RssKb;

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::EsperarA;

constexpr int kMaxSesiones = 8;

// One running program for the suite: its start-up costs seconds.
class ServicioBajoFallos : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        carpeta_ = new test::CarpetaServicio();
        carpeta_->ConCertificado();
        bd_ = carpeta_->BDHotel();
        carpeta_->EscribirIni("Server", "MaxSesiones", std::to_string(kMaxSesiones));
        carpeta_->EscribirIni("DB Access", "BD", bd_.string());
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, *carpeta_);
        EsperarA([] { return Llamar("Nada").status != 0; }, 60s);
    }
    static void TearDownTestSuite() {
        proceso_.reset();
        delete carpeta_;
    }
    void SetUp() override {
        ASSERT_EQ(Llamar("Nada").status, 404) << "the service did not start";
        // A session of our own that holds its connection, so the level is one of use.
        const std::string p = Llamar("Nada", "web").headers.at("pragma");
        sesion_ = p.substr(10, p.find(',') - 10);
        // The service holds nothing of the hotel database while idle; a call that reads it
        // opens it, and the engine's own threads of the database with it, before the count.
        ASSERT_EQ(Llamar("GetRegimenesJSON").status, 200);
        hilos_ = Hilos(proceso_->pid());
        conexiones_ = Conexiones();
    }

    static test::HttpsResponse Llamar(const std::string& metodo, const std::string& user = "",
                                      const std::string& sesion = "",
                                      const std::string& args = "") {
        test::HttpsRequest r{.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                                    "/cloud/service/TVivizodOvo/" + metodo + "/" + args,
                             .user = user,
                             .timeout_ms = 10000};
        if (!sesion.empty()) r.headers.push_back("Pragma: dssession=" + sesion);
        return test::HttpsCall(r);
    }
    // A call whose arguments travel in the body, as the clients send records.
    static test::HttpsResponse Enviar(const std::string& verbo, const std::string& metodo,
                                      std::string cuerpo, const std::string& user = "web") {
        return test::HttpsCall({.method = verbo,
                                .url = "https://127.0.0.1:" + std::to_string(puerto_) +
                                       "/cloud/service/TVivizodOvo/" + metodo + "/",
                                .body = std::move(cuerpo),
                                .user = user,
                                .timeout_ms = 30000});
    }
    static long long Conexiones() {
        auto att = db::Attachment::Attach(test::TestConnect(bd_));
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add(
            "SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 "
            "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        q.Open();
        return q.get<int64_t>("N");
    }
    static long long Reservas() {
        auto att = db::Attachment::Attach(test::TestConnect(bd_));
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add(
            "SELECT (SELECT COUNT(*) FROM RESERVA_PROVISIONAL) * 1000 + (SELECT COUNT(*) FROM "
            "DETALLERESERVA_PROVISIONAL) AS N FROM RDB$DATABASE");
        q.Open();
        return q.get<int64_t>("N");
    }
    // Threads and attachments come back to where they were before the fault (plus the
    // attachments that new sessions hold: each keeps its own until it ends).
    void EsperarNivel(long long sesiones_nuevas = 0) {
        EXPECT_TRUE(EsperarA([&] { return Hilos(proceso_->pid()) <= hilos_; }, 15s))
            << Hilos(proceso_->pid()) << " threads, " << hilos_ << " before";
        EXPECT_TRUE(EsperarA([&] { return Conexiones() <= conexiones_ + sesiones_nuevas; }, 15s))
            << Conexiones() << " attachments, " << conexiones_ << " before";
        EXPECT_EQ(Llamar("Nada").status, 404) << "the service stopped answering";
    }
    static std::string Reserva() {
        test::Det d;
        d.entrada = DiaFuturo(40);
        d.salida = DiaFuturo(42);
        return test::EncodeSegment(test::Cab().Texto()) + "//" +
               test::EncodeSegment(test::Lista({d})) + "/";
    }

    static inline test::CarpetaServicio* carpeta_ = nullptr;
    static inline std::optional<test::Proceso> proceso_;
    static inline int puerto_ = 0;
    static inline fs::path bd_;
    int hilos_ = 0;
    long long conexiones_ = 0;
    std::string sesion_;
};

struct CasoCliente {
    const char* nombre;
    void (*hacer)(int puerto);
};

class ClienteQueSeVa : public ServicioBajoFallos,
                       public testing::WithParamInterface<CasoCliente> {};

TEST_P(ClienteQueSeVa, TheServiceGoesOnAndGivesBackWhatTheClientTook) {
    for (int i = 0; i < 20; ++i) GetParam().hacer(puerto_);
    EsperarNivel();
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ClienteQueSeVa,
    testing::Values(
        CasoCliente{"ConnectsAndCloses", [](int p) { ConexionCruda c(p); }},
        CasoCliente{"SendsGarbageInsteadOfTls",
                    [](int p) {
                        ConexionCruda c(p);
                        c.EnviarBytes("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
                    }},
        CasoCliente{"HalfAHandshake",
                    [](int p) {
                        ConexionCruda c(p);
                        c.EnviarBytes(
                            std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));
                    }},
        CasoCliente{"HalfTheHeaders",
                    [](int p) {
                        ConexionCruda c(p);
                        if (c.Saludar())
                            c.Escribir("GET /cloud/service/TVivizodOvo/Nada/ HTTP/1.1\r\nHost: ");
                    }},
        CasoCliente{"HalfTheBody",
                    [](int p) {
                        ConexionCruda c(p);
                        if (c.Saludar())
                            c.Escribir(
                                "POST /cloud/service/TVivizodOvo/%22Nada%22/ HTTP/1.1\r\n"
                                "Host: x\r\nContent-Length: 100000\r\n\r\n{\"_parameters\":[");
                    }}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(ServicioBajoFallos, ASaveWhoseClientLeftIsWholeOrAbsent) {
    // A save first, so the per-call pool holds what saves use before the level is taken.
    ASSERT_EQ(Llamar("GuardarReserva", "web", sesion_, Reserva()).status, 200);
    hilos_ = Hilos(proceso_->pid());
    conexiones_ = Conexiones();
    const long long antes = Reservas();
    const std::string peticion =
        "GET /cloud/service/TVivizodOvo/GuardarReserva/" + Reserva() +
        " HTTP/1.1\r\nHost: x\r\nAuthorization: Basic d2ViOg==\r\nPragma: dssession=" + sesion_ +
        "\r\n\r\n";
    for (int i = 0; i < 5; ++i) {
        ConexionCruda c(puerto_);
        ASSERT_TRUE(c.Saludar());
        c.Escribir(peticion);
    }
    EsperarNivel();
    // Each save either went through with its one line or left nothing.
    const long long despues = Reservas() - antes;
    EXPECT_EQ(despues / 1000, despues % 1000) << despues;
    const auto r = Llamar("GuardarReserva", "web", "", Reserva());
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body.substr(0, 12), "{\"result\":[\"") << r.body;
}

TEST_F(ServicioBajoFallos, AFloodOfSessionsIsCappedAndGivesItsConnectionsBack) {
    std::string primera;
    // Beyond what the table holds of sessions used once (16 times its size, half of that
    // for one group of addresses).
    for (int i = 0; i < 20 * kMaxSesiones; ++i) {
        const auto r = Llamar("Nada", "web");
        ASSERT_EQ(r.status, 404);
        if (i == 0) {
            const auto& p = r.headers.at("pragma");
            primera = p.substr(10, p.find(',') - 10);
        }
        // The cap holds at every moment, not only once the flood is over: each session
        // keeps one attachment, and the evicted ones gave theirs back.
        EXPECT_LE(Conexiones(), conexiones_ + kMaxSesiones);
    }
    // The longest idle sessions made room: the first one is gone.
    EXPECT_EQ(Llamar("Nada", "web", primera).status, 403);
    EsperarNivel(kMaxSesiones);
}

// One request of a few hundred kilobytes, nested deeper than any stack can follow, sent
// to text, number and record parameters (alone or among others): refused, and the service
// answers on.
TEST_F(ServicioBajoFallos, DeeplyNestedBodiesAreRefusedAndTheServiceAnswersOn) {
    const std::string hondo = std::string(200000, '[') + std::string(200000, ']');
    const struct {
        const char* verbo;
        const char* metodo;
        std::string cuerpo;
        const char* user;
    } casos[] = {
        {"GET", "ExisteCliente", hondo, "web"},
        {"GET", "GetReservasCliente", hondo, "web"},
        {"POST", "%22GuardarReservaMobile%22", R"({"_parameters":[)" + hondo + R"(,""]})", "VSMB"},
        {"POST", "%22AnularReserva%22",
         R"({"_parameters":["W",)" + hondo + R"(,0,0,"2027-01-01","2027-01-02"]})", "web"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.metodo);
        const auto r = Enviar(c.verbo, c.metodo, c.cuerpo, c.user);
        EXPECT_EQ(r.status, 500) << r.error;
        EXPECT_EQ(r.body, R"({"error":"Parameters nested too deeply"})");
    }
    EXPECT_FALSE(proceso_->Esperar(0ms)) << "the service ended";
    EsperarNivel(std::size(casos));
}

// A save carried in a body: within the limit it is stored; beyond it the service answers
// 413 before reading it, and nothing is written.
TEST_F(ServicioBajoFallos, ABodyBeyondTheLimitIs413AndSavesNothing) {
    test::Det d;
    d.entrada = DiaFuturo(50);
    d.salida = DiaFuturo(52);
    const std::string registro =
        nlohmann::json{{"_parameters", {test::Cab().Texto(), "", test::Lista({d})}}}.dump();
    const std::size_t limite = 2 * 1024 * 1024;
    const long long antes = Reservas();

    auto r = Enviar("POST", "%22GuardarReserva%22", registro + std::string(limite + 1, ' '));
    EXPECT_EQ(r.status, 413) << r.error;
    EXPECT_EQ(r.body, R"({"error":"Request body too large"})");
    EXPECT_EQ(Reservas(), antes);

    r = Enviar("POST", "%22GuardarReserva%22",
               registro + std::string(limite - registro.size(), ' '));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Reservas(), antes + 1001) << "one reservation with its one line";
    EsperarNivel(2);
}

// Clients that connect and never start TLS hold their sockets, but not the tens of
// kilobytes of a TLS stream each (26 MB for these 500, more under a sanitizer).
TEST_F(ServicioBajoFallos, ConnectionsThatNeverSpeakTakeLittleMemory) {
    constexpr int kCallados = 500;
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer's shadow of every allocation and thread inflates the resident size.
    constexpr long kMaximoKb = 40 * 1024;
#else
    constexpr long kMaximoKb = 10 * 1024;
#endif
    const long antes = RssKb(proceso_->pid());
    std::vector<std::unique_ptr<ConexionCruda>> callados;
    for (int i = 0; i < kCallados; ++i) {
        callados.push_back(std::make_unique<ConexionCruda>(puerto_));
        ASSERT_TRUE(callados.back()->conectado());
    }
    // Accepted in turn: once a later client is answered, the silent ones are open.
    ASSERT_EQ(Llamar("Nada").status, 404);
    std::this_thread::sleep_for(300ms);
    const long durante = RssKb(proceso_->pid());
    EXPECT_LT(durante - antes, kMaximoKb)
        << antes << " kB before, " << durante << " kB with " << kCallados << " silent connections";
    callados.clear();
    EsperarNivel(1);
}

// The log's names lead to a device that refuses every write, which the log never takes for
// its file: the service still starts, answers and saves; nothing it does depends on the log
// being written.
TEST(LogSinEspacio, TheServiceStartsAnswersAndSaves) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    test::CarpetaServicio c;
    c.ConCertificado();
    const auto bd = c.BDHotel();
    c.EscribirIni("DB Access", "BD", bd.string());
    for (int mes = 0; mes < 2; ++mes) {  // this month's file and, near its end, the next one's
        const std::time_t t = std::time(nullptr) + mes * 3 * 86400;
        std::tm tm{};
        localtime_r(&t, &tm);
        char nombre[32];
        std::strftime(nombre, sizeof nombre, "VivizodOvo_%Y-%m.log", &tm);
        std::error_code ec;
        fs::create_symlink("/dev/full", c.Datos() / nombre, ec);
    }
    std::optional<test::Proceso> p;
    const int puerto = test::ArrancarEnPuertoLibre(p, c);
    const std::string base =
        "https://127.0.0.1:" + std::to_string(puerto) + "/cloud/service/TVivizodOvo/";
    ASSERT_TRUE(
        EsperarA([&] { return test::HttpsCall({.url = base + "Nada/"}).status != 0; }, 60s));
    test::Det d;
    d.entrada = DiaFuturo(40);
    d.salida = DiaFuturo(42);
    const auto r = test::HttpsCall({.url = base + "GuardarReserva/" +
                                           test::EncodeSegment(test::Cab().Texto()) + "//" +
                                           test::EncodeSegment(test::Lista({d})) + "/",
                                    .user = "web"});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body.substr(0, 12), "{\"result\":[\"") << r.body;
    EXPECT_FALSE(p->Esperar(200ms)) << "the service ended";
}

// The hotel database on a disk that fills, with the default settings (no client password,
// so every line of the calls counts against its address's share of the log): saves from
// several booking engines are refused, and the log and the console say what the database
// failed with, once per reason however many calls and addresses met it.
TEST(DiscoLlenoHotel, IsSaidInTheLogAndOnTheConsoleOncePerReason) {
    test::DiscoLleno disco(32 * 1024 * 1024);
    if (!disco.Montado()) GTEST_SKIP() << "no right to mount a file system here";
    test::CarpetaServicio c;
    c.ConCertificado();
    const fs::path bd = disco.path() / "hotel.fdb";
    fs::copy_file(c.BDHotel(), bd);
    c.EscribirIni("DB Access", "BD", bd.string());
    test::TempDir dir;
    const auto consola = dir.path() / "consola.txt";
    std::optional<test::Proceso> p;
    const int puerto = test::ArrancarEnPuertoLibre(
        p, c, {"sh", "-c", "exec \"$@\" 2>>" + consola.string(), "sh"});
    const std::string base =
        "https://127.0.0.1:" + std::to_string(puerto) + "/cloud/service/TVivizodOvo/";
    ASSERT_TRUE(
        EsperarA([&] { return test::HttpsCall({.url = base + "Nada/"}).status != 0; }, 60s));
    auto guardar = [&](int dia, const std::string& desde) {
        test::Det d;
        d.entrada = DiaFuturo(dia);
        d.salida = DiaFuturo(dia + 1);
        return test::HttpsCall({.url = base + "GuardarReserva/" +
                                       test::EncodeSegment(test::Cab().Texto()) + "//" +
                                       test::EncodeSegment(test::Lista({d})) + "/",
                                .user = "web",
                                .timeout_ms = 30000,
                                .local_address = desde})
            .body;
    };
    ASSERT_EQ(guardar(40, "").substr(0, 12), "{\"result\":[\"");

    disco.Llenar();
    // The pages the database has hold a few hundred saves still: three booking engines save
    // until each has had some refused.
    std::atomic<int> rechazadas{0};
    std::vector<std::thread> motores;
    for (int m = 0; m < 3; ++m) {
        motores.emplace_back([&, m] {
            const std::string desde = "127.0.0." + std::to_string(2 + m);
            for (int i = 0, propias = 0; i < 400 && propias < 10; ++i) {
                if (guardar(50 + (i * 3 + m) % 300, desde).find(webres::kErrorGuardarReserva) !=
                    std::string::npos) {
                    ++propias;
                    ++rechazadas;
                }
            }
        });
    }
    for (auto& m : motores) m.join();
    p->Senal(SIGTERM);
    EXPECT_EQ(p->Esperar(20s), 0);
    disco.Liberar();

    ASSERT_GT(rechazadas.load(), 0);
    const std::string log = charset::ToUtf8(c.TextoLog());
    const std::string dicho = test::LeerFichero(consola);
    const std::string kFallo = "Fallo de la base de datos en las llamadas: ";
    EXPECT_GE(test::Cuenta(log, kFallo), 1u) << log;
    EXPECT_LE(test::Cuenta(log, kFallo), 2u) << log;
    EXPECT_EQ(test::Cuenta(dicho, kFallo), test::Cuenta(log, kFallo)) << dicho;
    EXPECT_NE(log.find(bd.string()), std::string::npos) << "the line names the file";
    RecordProperty("saves_refused", std::to_string(rechazadas.load()));
}

}  // namespace
}  // namespace vivi
