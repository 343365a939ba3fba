// Hotel files in folders named with letters beyond ASCII, as Spanish hotels name them
// ("Año Peñíscola"): every way the layer reaches a file opens the one the name gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/db/local_server.h"
#include "core/db/maintenance.h"
#include "db_fixture.h"
#include "support/recording_logger.h"

namespace vivi::db {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCarpeta = "Año Peñíscola";

// The file the engine has open, as it names it, and the row the test schema holds.
struct Abierta {
    std::string fichero;
    std::string fila;
};

Abierta Leer(Attachment& bd) {
    Transaction tr(bd);
    Query q(tr);
    q.Add("SELECT MON$DATABASE_NAME AS F, (SELECT NAME FROM ITEM WHERE CODE = 1) AS N");
    q.Add("FROM MON$DATABASE");
    q.Open();
    return {q.get<std::string>("F"), q.get<std::string>("N")};
}

struct Ruta {
    const char* nombre;
    LocalAccess acceso;
    bool conHost;  // named "localhost:PATH", shut files left to the product
    bool embebido;
};

// Attached through the embedded engine, through the machine's server as a plain path and
// as "localhost:PATH", and created there: the engine holds the file at exactly that path;
// the server's service manager reads the header of such a file too.
TEST(NombresNoAscii, EveryRouteOpensAndCreatesTheFileItsNameGives) {
    VIVI_REQUIERE_SERVIDOR_FIREBIRD();
    test::CarpetaServidorFirebird carpeta;
    const fs::path dentro = carpeta.ruta() / kCarpeta;
    fs::create_directory(dentro);
    fs::permissions(dentro, fs::perms::all);
    const fs::path hotel = carpeta.Copia(test::MakeDatabaseFromSql(kTestSchema),
                                         std::string(kCarpeta) + "/hotel.fdb");

    const std::vector<Ruta> rutas = {
        {"embedded", LocalAccess::kEmbedded, false, true},
        {"the server, plain path", LocalAccess::kServer, false, false},
        {"the server, host:path", LocalAccess::kEmbedded, true, false},
    };
    int creadas = 0;
    for (const Ruta& ruta : rutas) {
        SCOPED_TRACE(ruta.nombre);
        test::RecordingLogger log;
        LocalServerSettings ajustes;
        ajustes.access = ruta.acceso;
        ajustes.password = "qeltravin";
        ajustes.log = &log;
        const auto configurado = LocalServer::Process().Configure(ajustes);
        const auto nombre = [&](const fs::path& fichero) {
            return (ruta.conHost ? "localhost:" : "") + fichero.string();
        };

        ConnectParams params = test::TestConnect(nombre(hotel));
        params.password = "qeltravin";
        params.leave_shut_file = ruta.conHost;
        try {
            Attachment bd = Attachment::Attach(params);
            EXPECT_EQ(bd.embedded(), ruta.embebido);
            const Abierta abierta = Leer(bd);
            EXPECT_EQ(abierta.fichero, hotel.string());
            EXPECT_EQ(abierta.fila, "Habitación doble");
        } catch (const DbError& e) {
            ADD_FAILURE() << e.what();
        }

        // A new file (the service creates its own system database so).
        const fs::path nueva = dentro / ("Compañía " + std::to_string(++creadas) + ".fdb");
        ConnectParams crear = params;
        crear.database = nombre(nueva);
        try {
            Attachment bd = Attachment::Create(crear);
            EXPECT_EQ(bd.embedded(), ruta.embebido);
        } catch (const DbError& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_TRUE(fs::exists(nueva));
    }
    // Nothing else was created beside them: every name reached the disk as given.
    size_t ficheros = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dentro)) ++ficheros;
    EXPECT_EQ(ficheros, 1u + rutas.size());

    try {
        EXPECT_FALSE(HeaderSaysShutDown("localhost", "SYSDBA", "qeltravin", hotel.string()));
    } catch (const DbError& e) {
        ADD_FAILURE() << e.what();
    }
}

}  // namespace
}  // namespace vivi::db
