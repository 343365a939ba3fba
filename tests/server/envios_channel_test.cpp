// The channel-manager push of a save, seen from the clients: a channel manager that never
// answers holds up neither the saves nor anyone else, a live one still gets every push, in
// the order of the saves, and the real program loses none to a stop, a kill in the middle
// of saves, an outage of the channel manager or a journal it cannot write.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "catalog/metodos_catalogo.h"
#include "core/db/query.h"
#include "core/db/script.h"
#include "core/db/transaction.h"
#include "core/http/method_table.h"
#include "core/time/clock.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/disco_lleno.h"
#include "support/fake_channel_manager.h"
#include "support/fichero_inmutable.h"
#include "support/https_client.h"
#include "support/servidor_mudo.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"
#include "support/test_db.h"
#include "support/web_fixture.h"
#include "webres/guardar/guardar_reserva.h"
#include "webres/guardar/reservas_web.h"
#include "webres/metodos_reservas.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

// What GuardarReserva answers for a save it refuses.
const std::string kGuardadoRechazado =
    "{\"result\":[\"" + std::string(webres::kErrorGuardarReserva) + "\"]}";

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
    // lanzador: what runs the program (such as "env VAR=value").
    void Arrancar(std::vector<std::string> lanzador = {}) {
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, carpeta_, std::move(lanzador));
        ASSERT_TRUE(test::EsperarA([&] { return Llamar("Nada").status != 0; }, 60s));
    }
    // The waits between a push's tries, shortened (the first 200 ms, the longest 4 s).
    static std::vector<std::string> EsperasCortas() {
        return {"env", "VIVIZODOVO_ESPERA_ENVIOS_MS=200"};
    }
    test::HttpsResponse Llamar(const std::string& metodo, const std::string& args = "") const {
        return test::HttpsCall({.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                                       "/cloud/service/TVivizodOvo/" + metodo + "/" + args,
                                .user = "web",
                                .timeout_ms = 10000});
    }
    // A one-night web save, days ahead of today.
    test::HttpsResponse GuardarNoche(int dias) const {
        test::Det d;
        d.entrada = test::DiaFuturo(dias);
        d.salida = test::DiaFuturo(dias + 1);
        return Llamar("GuardarReserva", test::EncodeSegment(test::Cab().Texto()) + "//" +
                                            test::EncodeSegment(test::Lista({d})) + "/");
    }
    // The same, which must be saved; the night as the channel manager is asked it.
    std::string Guardar(int dias) {
        const auto r = GuardarNoche(dias);
        EXPECT_EQ(r.status, 200) << r.body << r.error;
        EXPECT_EQ(r.body.substr(0, 12), "{\"result\":[\"") << r.body;
        return Noche(test::DiaFuturo(dias));
    }
    // "yyyy-mm-dd" as the channel manager is asked it, "dd/mm/yyyy".
    static std::string Noche(const std::string& dia) {
        return dia.substr(8, 2) + "/" + dia.substr(5, 2) + "/" + dia.substr(0, 4);
    }
    // The nights of the reservations that saves stored (the sample's own left out), read
    // while no run is going.
    std::vector<std::string> NochesGuardadas() {
        auto att = db::Attachment::Attach(test::TestConnect(bd_));
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add("SELECT FECHAIN FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_ > 1");
        std::vector<std::string> noches;
        for (q.Open(); !q.Eof(); q.Next()) {
            noches.push_back(FormatDateTime("dd/mm/yyyy", q.FieldByName("FECHAIN").AsDateTime()));
        }
        std::sort(noches.begin(), noches.end());
        return noches;
    }
    // The days the channel manager was asked for, in order, each as often as asked.
    static std::vector<std::string> Pedidas(const test::FakeChannelManager& fake) {
        std::vector<std::string> dias;
        for (const auto& r : fake.Requests()) {
            const std::string abre = "</string></value></param><param><value><string>";
            if (r.body.find("fetch_rooms_values") == std::string::npos) continue;
            dias.push_back(r.body.substr(r.body.rfind(abre) + abre.size(), 10));
        }
        std::sort(dias.begin(), dias.end());
        return dias;
    }
    // The nights of `noches` the channel manager was never asked for.
    static std::vector<std::string> SinPedir(const std::vector<std::string>& noches,
                                             const test::FakeChannelManager& fake) {
        const auto pedidas = Pedidas(fake);
        std::vector<std::string> faltan;
        for (const auto& n : noches) {
            if (!std::binary_search(pedidas.begin(), pedidas.end(), n)) faltan.push_back(n);
        }
        return faltan;
    }
    // The log's last lines, to tell why a test failed.
    std::string FinLog() const {
        const std::string log = carpeta_.TextoLog();
        return "\n...\n" + log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }
    long VecesEnLog(std::string_view texto) const {
        const std::string log = carpeta_.TextoLog();
        long n = 0;
        for (size_t p = log.find(texto); p != std::string::npos; p = log.find(texto, p + 1)) ++n;
        return n;
    }
    std::string Diario() const {
        return test::LeerFichero(carpeta_.Datos() / "EnviosPendientes.txt");
    }

    test::CarpetaServicio carpeta_;
    std::atomic<int> puerto_{0};  // read by the clients of a test while a restart moves it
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
    const auto fetched = [&] { return Pedidas(fake); };
    std::sort(noches.begin(), noches.end());
    EXPECT_TRUE(test::EsperarA([&] { return fetched() == noches && Diario().empty(); }, 60s))
        << testing::PrintToString(fetched()) << "\n"
        << Diario();
    const auto metodos = fake.Methods();
    EXPECT_EQ(std::count(metodos.begin(), metodos.end(), "acquire_token"), 2 * kPorTanda);
    EXPECT_NE(carpeta_.TextoLog().find("Env\xEDos al channel manager pendientes de antes del "
                                       "arranque: " +
                                       std::to_string(2 * kPorTanda)),
              std::string::npos);
}

// A count the environment may raise for a longer run by hand.
int Cuantos(const char* variable, int defecto) {
    const char* v = std::getenv(variable);
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : defecto;
}

// Clients saving one-night reservations, each on nights of its own, while the program is
// killed (SIGKILL) at random moments and started again: each save journals its push before
// it commits, so every reservation stored, whenever the kill came, reaches the channel
// manager once the program runs again. VIVI_CLIENTES, VIVI_MUERTES and VIVI_PAUSA_MS (each
// client's pause between saves) make a longer run by hand.
TEST_F(EnviosPendientes, EveryReservationStoredAroundKillsReachesTheChannelManager) {
    const int kClientes = Cuantos("VIVI_CLIENTES", 4), kMuertes = Cuantos("VIVI_MUERTES", 3);
    // Fewer saves leave the channel manager fewer pushes to take at the end.
    const auto pausa = std::chrono::milliseconds(Cuantos("VIVI_PAUSA_MS", 100));
    constexpr int kNochesPorCliente = 300;
    test::TempDir dir;
    const test::TestCert cert = test::MakeTestCert(dir.path() / "cert");
    test::FakeChannelManager fake{cert};
    ChannelEn(fake.host(), fake.Url("/token"));
    std::random_device azar;
    const unsigned semilla = azar();
    RecordProperty("seed", std::to_string(semilla));
    std::mt19937 gen(semilla);

    Arrancar();
    std::atomic<bool> parar{false};
    std::atomic<int> respondidos{0};
    std::vector<std::thread> clientes;
    for (int c = 0; c < kClientes; ++c) {
        clientes.emplace_back([&, c] {
            for (int i = 0; i < kNochesPorCliente && !parar; ++i) {
                if (GuardarNoche(40 + c * kNochesPorCliente + i).status == 200) {
                    ++respondidos;
                    std::this_thread::sleep_for(pausa);
                } else {
                    std::this_thread::sleep_for(50ms);  // the program is down
                }
            }
        });
    }
    for (int m = 0; m < kMuertes; ++m) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 800)(gen)));
        proceso_->Senal(SIGKILL);
        proceso_->Esperar(20s);
        Arrancar();
    }
    std::this_thread::sleep_for(200ms);
    parar = true;
    for (auto& c : clientes) c.join();
    // Each push is three requests to the fake channel manager, one at a time: a backlog of
    // a long run takes a while.
    const auto espera = std::chrono::seconds(60 + 2 * kClientes * kMuertes);
    EXPECT_TRUE(test::EsperarA([&] { return Diario().empty(); }, espera)) << Diario() << FinLog();
    proceso_->Senal(SIGTERM);
    EXPECT_EQ(proceso_->Esperar(20s), 0);

    const auto noches = NochesGuardadas();
    EXPECT_GE(noches.size(), static_cast<size_t>(respondidos.load()));
    EXPECT_EQ(SinPedir(noches, fake), std::vector<std::string>{});
    RecordProperty("stored", std::to_string(noches.size()));
    RecordProperty("asked", std::to_string(Pedidas(fake).size()));
    RecordProperty("answered", std::to_string(respondidos.load()));
}

// Saves while the channel manager cannot be reached, then a restart while it still cannot:
// every push stays and is tried again, the log says once per run that it is out of reach
// (not once per push), and once it answers every one of those reservations reaches it.
TEST_F(EnviosPendientes, PushesOfAnOutageAndOfARestartDuringItReachTheChannelManagerOnceBack) {
    constexpr int kPorTanda = 4;
    test::TempDir dir;
    const test::TestCert cert = test::MakeTestCert(dir.path() / "cert");
    test::FakeChannelManager fake{cert};
    ChannelEn(fake.host(), fake.Url("/token"));
    fake.Down(true);
    std::vector<std::string> noches;

    Arrancar(EsperasCortas());
    for (int i = 0; i < kPorTanda; ++i) noches.push_back(Guardar(40 + i));
    // A save is answered before its push is tried: on a loaded machine the stop could
    // otherwise come before this run has met the outage at all.
    EXPECT_TRUE(test::EsperarA(
        [&] { return VecesEnLog("No se puede contactar con el channel manager: ") == 1; }, 20s));
    proceso_->Senal(SIGTERM);
    EXPECT_EQ(proceso_->Esperar(20s), 0);
    const std::string diario = Diario();
    EXPECT_EQ(std::count(diario.begin(), diario.end(), '+'), kPorTanda) << diario;

    Arrancar(EsperasCortas());
    for (int i = 0; i < kPorTanda; ++i) noches.push_back(Guardar(50 + i));
    std::this_thread::sleep_for(1s);  // a few tries more while it is down
    EXPECT_TRUE(fake.Requests().empty());
    fake.Down(false);
    std::sort(noches.begin(), noches.end());
    EXPECT_TRUE(
        test::EsperarA([&] { return SinPedir(noches, fake).empty() && Diario().empty(); }, 60s))
        << testing::PrintToString(SinPedir(noches, fake)) << "\n"
        << Diario();
    EXPECT_EQ(VecesEnLog("No se puede contactar con el channel manager: "), 2);
    EXPECT_EQ(VecesEnLog("El channel manager vuelve a responder"), 1);
    EXPECT_EQ(VecesEnLog("Error al comprobar la disponibilidad del channel manager"), 0);
    RecordProperty("lost_requests", std::to_string(fake.Lost()));
}

// A start that cannot rewrite the journal (here a read-only file) runs the pushes it holds
// all the same, and refuses the saves meanwhile (their pushes could not outlive a restart),
// storing nothing; once the file can be written, it is written again without a restart,
// saves go through, and the next start does not push them a second time.
TEST_F(EnviosPendientes, AJournalThatCannotBeWrittenAtTheStartStillHasItsPushesRun) {
    const auto ruta = carpeta_.Datos() / "EnviosPendientes.txt";
    std::ofstream(ruta) << "+1 firme 1 " << bd_.string() << "\n+2 provisional 1 " << bd_.string()
                        << "\n";
    auto inmutable = std::make_unique<test::FicheroInmutable>(ruta);
    if (!inmutable->Fijado()) GTEST_SKIP() << "this file system cannot make a file immutable";
    test::TempDir dir;
    const test::TestCert cert = test::MakeTestCert(dir.path() / "cert");
    test::FakeChannelManager fake{cert};
    ChannelEn(fake.host(), fake.Url("/token"));

    Arrancar(EsperasCortas());
    const auto rechazado = GuardarNoche(40);
    EXPECT_EQ(rechazado.body, kGuardadoRechazado);
    EXPECT_TRUE(NochesGuardadas().empty());
    std::vector<std::string> noches = {"10/05/2026", "11/05/2026", "12/05/2026"};
    EXPECT_TRUE(test::EsperarA([&] { return SinPedir(noches, fake).empty(); }, 30s))
        << testing::PrintToString(Pedidas(fake));
    EXPECT_NE(Diario().find("+1 firme 1 "), std::string::npos);  // as the start found it
    EXPECT_EQ(VecesEnLog("Error en el fichero de env\xEDos al channel manager pendientes: "), 1);

    inmutable->Quitar();
    EXPECT_TRUE(test::EsperarA([&] { return Diario().empty(); }, 30s)) << Diario();
    EXPECT_TRUE(test::EsperarA([&] { return VecesEnLog("vuelve a escribirse") == 1; }, 10s));
    noches.push_back(Guardar(41));
    EXPECT_TRUE(test::EsperarA([&] { return SinPedir(noches, fake).empty() && Diario().empty(); },
                               30s))
        << testing::PrintToString(Pedidas(fake));
    const size_t pedidas = Pedidas(fake).size();
    proceso_->Senal(SIGTERM);
    EXPECT_EQ(proceso_->Esperar(20s), 0);
    Arrancar(EsperasCortas());
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Pedidas(fake).size(), pedidas);
}

// The data folder on a file system of its own that fills, the hotel database elsewhere, and
// a channel manager that never answers, so every push waits: each web save made while it is
// full is either answered OK with its push in the journal (while the file's last block
// takes lines) or refused with nothing stored, and the console (the log lies in the full
// folder too) says once that the journal cannot be written and what the stop leaves. After
// a clean stop, the space freed and a new start, every reservation answered OK reaches the
// channel manager.
TEST_F(EnviosPendientes, OnAFullDataFolderEverySaveAnsweredOkIsPushedAfterARestart) {
    constexpr int kAntes = 3;
    constexpr int kLleno = 80;
    test::DiscoLleno disco(carpeta_.Datos(), 64 * 1024 * 1024);
    if (!disco.Montado()) GTEST_SKIP() << "no right to mount a file system here";
    test::TempDir dir;
    const auto consola = dir.path() / "consola.txt";
    const std::vector<std::string> a_la_consola = {
        "env", "VIVIZODOVO_ESPERA_ENVIOS_MS=200", "sh", "-c",
        "exec \"$@\" 2>>" + consola.string(), "sh"};
    std::vector<std::string> aceptadas;
    int rechazadas = 0;
    {
        test::ServidorMudo mudo;
        const std::string host = "127.0.0.1:" + std::to_string(mudo.puerto());
        ChannelEn(host, "https://" + host + "/token");
        Arrancar(a_la_consola);
        for (int i = 0; i < kAntes; ++i) aceptadas.push_back(Guardar(40 + i));
        disco.Llenar();
        for (int i = 0; i < kLleno; ++i) {
            const auto r = GuardarNoche(50 + i);
            ASSERT_EQ(r.status, 200) << r.body << r.error;
            if (r.body == kGuardadoRechazado) {
                ++rechazadas;
            } else {
                aceptadas.push_back(Noche(test::DiaFuturo(50 + i)));
            }
        }
        proceso_->Senal(SIGTERM);
        EXPECT_EQ(proceso_->Esperar(20s), 0);
    }
    EXPECT_GT(rechazadas, 0);
    EXPECT_GT(static_cast<int>(aceptadas.size()), kAntes) << "the journal's last block took none";
    std::sort(aceptadas.begin(), aceptadas.end());
    EXPECT_EQ(NochesGuardadas(), aceptadas) << "a refused save stores nothing";
    const std::string texto = test::LeerFichero(consola);
    const auto veces = [&texto](const std::string& t) {
        long n = 0;
        for (size_t p = texto.find(t); p != std::string::npos; p = texto.find(t, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(veces("Error en el fichero de envíos al channel manager pendientes: "), 1) << texto;
    EXPECT_EQ(veces("El servicio se detiene con "), 1) << texto;
    RecordProperty("saves_answered_ok", std::to_string(aceptadas.size()));
    RecordProperty("saves_refused", std::to_string(rechazadas));

    disco.Liberar();
    const test::TestCert cert = test::MakeTestCert(dir.path() / "cert");
    test::FakeChannelManager fake{cert};
    ChannelEn(fake.host(), fake.Url("/token"));
    Arrancar(EsperasCortas());
    const auto todas = [&] { return SinPedir(aceptadas, fake).empty() && Diario().empty(); };
    EXPECT_TRUE(test::EsperarA(todas, 60s))
        << testing::PrintToString(SinPedir(aceptadas, fake)) << Diario() << FinLog();
    proceso_->Senal(SIGTERM);
    EXPECT_EQ(proceso_->Esperar(20s), 0);
}

}  // namespace
}  // namespace vivi
