// A Firebird server that starts while the service holds the hotel file with its embedded
// engine: the plain paths move to it, and every embedded attachment of the service goes,
// the idle ones at once and those a call is using when the call ends, so that the server
// can open the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>

#include "core/db/local_server.h"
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

TEST(ServidorLocal, AMoveReleasesTheIdleAttachmentsAtOnceAndTheBusyOnesWhenTheirCallEnds) {
    if (!test::ServidorFirebirdPrivado::Disponible()) {
        if (std::getenv("CI")) FAIL() << "A private Firebird server cannot run here";
        GTEST_SKIP() << "needs root and Debian's firebird3.0-server";
    }
    test::ServidorFirebirdPrivado servidor;
    const fs::path hotel = servidor.Datos() / "HOTEL.FDB";
    fs::copy_file(test::MakeDatabaseFromSql("CREATE TABLE T (A INTEGER);"), hotel);
    test::RecordingLogger log;
    db::LocalServerSettings ajustes;
    ajustes.access = db::LocalAccess::kAutomatic;
    ajustes.host = servidor.Host();
    ajustes.recheck = 100ms;
    ajustes.password = "qeltravin";
    ajustes.log = &log;
    const auto configurado = db::LocalServer::Process().Configure(ajustes);
    ASSERT_FALSE(db::LocalServer::Process().ThroughServer());

    test::TempDir carpeta;
    ServiceSettings ini(carpeta.path());
    ServiciosHotel servicios(log, ini, ParametrosBD(hotel.string()), 4);
    const auto abrir = [&] { return std::optional(db::Attachment::Attach(ParametrosBD(hotel))); };
    // Idle: one of each pool and a session's connection between its calls.
    { auto bd = servicios.PoolHotel().Acquire(); }
    { auto bd = servicios.PoolsStaff().Tomar(ParametrosBD(hotel)); }
    ConexionSesion libre(abrir);
    { auto bd = libre.BD(); }
    // Busy: a call's lease and a session's connection in use.
    std::optional<db::AttachmentPool::Lease> llamada(servicios.PoolHotel().Acquire());
    ConexionSesion ocupada(abrir);
    std::future<bool> nueva;
    {
        const auto uso = ocupada.BD();
        ASSERT_TRUE(uso->embedded());

        servidor.Arrancar();
        ASSERT_TRUE(test::EsperarA([] { return db::LocalServer::Process().ThroughServer(); }, 10s));
        EXPECT_EQ(servicios.PoolHotel().idle_count(), 0u);
        EXPECT_FALSE(libre.Connected());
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

}  // namespace
}  // namespace vivi
