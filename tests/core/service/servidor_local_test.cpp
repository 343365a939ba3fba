// A Firebird server that starts while the service holds the hotel file with its embedded
// engine: the plain paths move to it, and every embedded attachment of the service goes,
// the idle ones at once and those a call is using when the call ends, so that the server
// can open the file.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/db/error.h"
#include "core/db/local_server.h"
#include "core/db/query.h"
#include "core/ini/service_settings.h"
#include "core/service/servicios_hotel.h"
#include "core/service/sesiones.h"
#include "core/service/vivizodovo_data.h"
#include "support/esperar.h"
#include "support/recording_logger.h"
#include "support/servidor_privado.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How plain paths reach `servidor`, logged to `log`.
db::LocalServerSettings AjustesDe(const test::ServidorFirebirdPrivado& servidor,
                                  db::LocalAccess acceso, std::chrono::milliseconds intervalo,
                                  test::RecordingLogger& log) {
    db::LocalServerSettings ajustes;
    ajustes.access = acceso;
    ajustes.host = servidor.Host();
    ajustes.recheck = intervalo;
    ajustes.password = "qeltravin";
    ajustes.log = &log;
    return ajustes;
}

ConexionSesion::Apertura Abrir(const fs::path& hotel) {
    return [hotel] { return std::optional(db::Attachment::Attach(ParametrosBD(hotel))); };
}

// The service's holders of `hotel`, each idle: an attachment of each pool, and a session's
// connection between its calls.
struct Titulares {
    Titulares(Logger& log, const fs::path& hotel)
        : ini(carpeta.path()),
          servicios(log, ini, ParametrosBD(hotel.string()), 4),
          libre(Abrir(hotel)) {
        { auto bd = servicios.PoolHotel().Acquire(); }
        { auto bd = servicios.PoolsStaff().Tomar(ParametrosBD(hotel)); }
        { auto bd = libre.BD(); }
    }
    test::TempDir carpeta;
    ServiceSettings ini;
    ServiciosHotel servicios;
    ConexionSesion libre;
};

TEST(ServidorLocal, AMoveReleasesTheIdleAttachmentsAtOnceAndTheBusyOnesWhenTheirCallEnds) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor;
    const fs::path hotel = servidor.Datos() / "HOTEL.FDB";
    fs::copy_file(test::MakeDatabaseFromSql("CREATE TABLE T (A INTEGER);"), hotel);
    test::RecordingLogger log;
    const db::LocalServerSettings ajustes =
        AjustesDe(servidor, db::LocalAccess::kAutomatic, 100ms, log);
    const auto configurado = db::LocalServer::Process().Configure(ajustes);
    ASSERT_FALSE(db::LocalServer::Process().ThroughServer());

    Titulares titulares(log, hotel);
    ServiciosHotel& servicios = titulares.servicios;
    ConexionSesion& libre = titulares.libre;
    const auto abrir = Abrir(hotel);
    // Busy: a call's lease and a session's connection in use.
    std::optional<db::AttachmentPool::Lease> llamada(servicios.PoolHotel().Acquire());
    ConexionSesion ocupada(abrir);
    std::future<bool> nueva;
    {
        const auto uso = ocupada.BD();
        ASSERT_TRUE(uso->embedded());

        servidor.Arrancar();
        ASSERT_TRUE(test::EsperarA([] { return db::LocalServer::Process().ThroughServer(); }, 10s));
        // The route changes first, then the look-up thread lets go of what is idle.
        EXPECT_TRUE(test::EsperarA([&] { return servicios.PoolHotel().idle_count() == 0; }, 5s));
        EXPECT_TRUE(test::EsperarA([&] { return !libre.Connected(); }, 5s));
        EXPECT_TRUE(ocupada.Connected());
        EXPECT_TRUE((*llamada)->Ping());

        // A call that starts now waits until the server can open the file.
        nueva = std::async(std::launch::async,
                           [&] { return servicios.PoolHotel().Acquire()->embedded(); });
        EXPECT_EQ(nueva.wait_for(300ms), std::future_status::timeout);
        llamada.reset();
    }
    ASSERT_EQ(nueva.wait_for(ajustes.drain_wait), std::future_status::ready);
    EXPECT_FALSE(nueva.get());
    EXPECT_FALSE(ocupada.Connected());
    EXPECT_FALSE(ocupada.BD()->embedded());
    EXPECT_FALSE(libre.BD()->embedded());
    EXPECT_FALSE(servicios.PoolsStaff().Tomar(ParametrosBD(hotel))->embedded());
    for (const auto& linea : log.service()) {
        EXPECT_EQ(linea.texto.find("no puede abrir"), std::string::npos) << linea.texto;
    }
}

// The product's shutdown that waits for attachments to end (gfix -shut single -attach 10)
// while the service holds the file through the server in every way: an idle attachment of
// each pool, a session's connection between its calls, and one a call is using. Each of
// them goes (the one in use when its call ends), and the shutdown goes through at its
// first try.
TEST(ServidorLocal, AShutdownThatWaitsTakesTheFileFromEveryHolder) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor;
    const fs::path hotel = servidor.Datos() / "HOTEL.FDB";
    fs::copy_file(test::MakeDatabaseFromSql("CREATE TABLE T (A INTEGER);"), hotel);
    servidor.Arrancar();
    test::RecordingLogger log;
    const db::LocalServerSettings ajustes =
        AjustesDe(servidor, db::LocalAccess::kServer, 500ms, log);
    const auto configurado = db::LocalServer::Process().Configure(ajustes);

    Titulares titulares(log, hotel);
    ServiciosHotel& servicios = titulares.servicios;
    ConexionSesion& libre = titulares.libre;
    const auto abrir = Abrir(hotel);
    ConexionSesion ocupada(abrir);
    std::future<bool> cierre;
    {
        const auto uso = ocupada.BD();
        ASSERT_FALSE(uso->embedded());
        cierre = std::async(std::launch::async,
                            [&] { return servidor.Gfix("-shut single -attach 10", hotel); });
        EXPECT_TRUE(test::EsperarA([&] { return !libre.Connected(); }, 5s));
        EXPECT_EQ(servicios.PoolHotel().idle_count(), 0u);
        EXPECT_TRUE(ocupada.Connected());  // its call goes on
        std::this_thread::sleep_for(1s);
    }
    EXPECT_FALSE(ocupada.Connected());
    ASSERT_EQ(cierre.wait_for(15s), std::future_status::ready);
    EXPECT_TRUE(cierre.get()) << testing::PrintToString(log.service());
    EXPECT_TRUE(servidor.Gfix("-online", hotel));
}

// A hotel file that the server's user cannot open (root's, mode 600) runs embedded, the
// reason logged. Given to that user as the README says (chown firebird:firebird, chmod
// 660) while two callers read without pause, it is served within the 15 s a receptionist
// may wait: the service keeps asking the server about it, and once only its own engine
// stands in the way it lets go of the file, the callers going on through the server.
TEST(ServidorLocal, AFileGivenToTheServersUserWhileCallsReadIsServedWithinSeconds) {
    VIVI_REQUIERE_SERVIDOR_FIREBIRD();
    const passwd* firebird = ::getpwnam("firebird");
    if (::geteuid() != 0 || !firebird) GTEST_SKIP() << "the file is given to the server's user";
    test::CarpetaServidorFirebird carpetaServidor;
    const fs::path hotel = carpetaServidor.Copia(
        test::MakeDatabaseFromSql("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1);"),
        "HOTEL.FDB");
    ASSERT_EQ(::chown(hotel.c_str(), 0, 0), 0);
    fs::permissions(hotel, fs::perms::owner_read | fs::perms::owner_write);
    test::RecordingLogger log;
    db::LocalServerSettings ajustes;
    ajustes.access = db::LocalAccess::kAutomatic;
    ajustes.recheck = 1s;
    ajustes.password = "qeltravin";
    ajustes.log = &log;
    const auto configurado = db::LocalServer::Process().Configure(ajustes);
    ASSERT_TRUE(db::LocalServer::Process().ThroughServer());

    test::TempDir carpeta;
    ServiceSettings ini(carpeta.path());
    ServiciosHotel servicios(log, ini, ParametrosBD(hotel.string()), 4);
    ConexionSesion sesion(
        [&] { return std::optional(db::Attachment::Attach(ParametrosBD(hotel))); });
    ASSERT_TRUE(sesion.BD()->embedded());
    std::atomic<bool> parar{false};
    std::atomic<int> lecturas{0};
    std::vector<std::string> fallos;
    std::mutex mu;
    std::vector<std::thread> lectores;
    for (int i = 0; i < 2; ++i) {
        lectores.emplace_back([&] {
            while (!parar) {
                try {
                    auto bd = servicios.PoolHotel().Acquire();
                    db::Query q(bd->ReadTransaction());
                    q.Add("SELECT A FROM T");
                    q.Open();
                    ++lecturas;
                } catch (const std::exception& e) {
                    std::lock_guard lock(mu);
                    fallos.push_back(e.what());
                }
            }
        });
    }
    const std::string rechazo =
        "no puede abrir " + hotel.string() + "; se abre con el motor embebido. Motivo: ";
    EXPECT_TRUE(test::EsperarA([&] {
        for (const auto& linea : log.service()) {
            if (linea.texto.find(rechazo) != std::string::npos) return true;
        }
        return false;
    }));

    ASSERT_EQ(::chown(hotel.c_str(), firebird->pw_uid, firebird->pw_gid), 0);
    fs::permissions(hotel, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write);
    db::ConnectParams producto = ParametrosBD("localhost:" + hotel.string());
    std::string error;
    EXPECT_TRUE(test::EsperarA(
        [&] {
            try {
                db::Attachment::Attach(producto);
                return true;
            } catch (const db::DbError& e) {
                error = e.what();
                return false;
            }
        },
        15s))
        << error;
    const int antes = lecturas;
    EXPECT_TRUE(test::EsperarA([&] { return lecturas > antes + 20; }));
    parar = true;
    for (auto& lector : lectores) lector.join();
    EXPECT_TRUE(fallos.empty()) << fallos.front();
    EXPECT_FALSE(servicios.PoolHotel().Acquire()->embedded());
    EXPECT_FALSE(sesion.BD()->embedded());
}

}  // namespace
}  // namespace vivi
