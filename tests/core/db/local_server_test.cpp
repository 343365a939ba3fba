#include "core/db/local_server.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/db/error.h"
#include "db_fixture.h"
#include "support/recording_logger.h"

namespace vivi::db {
namespace {

namespace fs = std::filesystem;

int PaginasCache(Attachment& attachment) {
    Transaction tr(attachment);
    Query q(tr);
    q.Add("SELECT MON$PAGE_BUFFERS AS N FROM MON$DATABASE");
    q.Open();
    return q.get<int>("N");
}

bool PorTcp(Attachment& attachment) {
    Transaction tr(attachment);
    Query q(tr);
    q.Add("SELECT MON$REMOTE_PROTOCOL AS P FROM MON$ATTACHMENTS");
    q.Add("WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    q.Open();
    return q.get<std::string>("P").rfind("TCP", 0) == 0;
}

size_t Lineas(const test::RecordingLogger& log, const std::string& parte) {
    size_t n = 0;
    for (const auto& linea : log.service()) n += linea.texto.find(parte) != std::string::npos;
    return n;
}

enum class Via { kEmbebido, kServidor, kFalla };

struct Caso {
    const char* nombre;
    LocalAccess acceso;
    bool responde;          // a server listens where the host says
    bool puedeAbrir;        // the server's user can open the file
    Via via;
    const char* eleccion;   // the line that says the choice
};

// How a plain path is reached, for each setting, with and without a server, and with a
// file the server cannot open; the page cache asked for still sizes the embedded one.
TEST(LocalServer, APlainPathGoesThroughTheServerWhereOneAnswersAndEmbeddedElsewhere) {
    if (!test::ServidorFirebirdEscuchando()) {
        if (std::getenv("CI")) FAIL() << "No Firebird server on localhost:3050";
        GTEST_SKIP() << "No Firebird server on localhost:3050";
    }
    test::CarpetaServidorFirebird carpeta;
    const fs::path delServidor = carpeta.ruta() / "abierta.fdb";
    fs::copy_file(test::MakeDatabaseFromSql(kTestSchema), delServidor);
    fs::permissions(delServidor, fs::perms::all);
    const fs::path privada = test::MakeDatabaseFromSql(kTestSchema);  // a folder of ours only
    constexpr int kPaginas = 333;

    const std::vector<Caso> casos = {
        {"automatic, no server", LocalAccess::kAutomatic, false, true, Via::kEmbebido,
         "Acceso a bases de datos locales: motor embebido (automático: ningún servidor Firebird "
         "responde en localhost/1; se vuelve a buscar cada 5 s)"},
        {"automatic, server", LocalAccess::kAutomatic, true, true, Via::kServidor,
         "Acceso a bases de datos locales: servidor Firebird de localhost (automático: el "
         "servidor responde)"},
        {"automatic, the server cannot open the file", LocalAccess::kAutomatic, true, false,
         Via::kEmbebido, "servidor Firebird de localhost (automático"},
        {"always embedded", LocalAccess::kEmbedded, true, true, Via::kEmbebido,
         "Acceso a bases de datos locales: motor embebido (siempre)"},
        {"always the server", LocalAccess::kServer, true, true, Via::kServidor,
         "Acceso a bases de datos locales: servidor Firebird de localhost (siempre)"},
        {"always the server, which cannot open the file", LocalAccess::kServer, true, false,
         Via::kFalla, "servidor Firebird de localhost (siempre)"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        test::RecordingLogger log;
        LocalServerSettings ajustes;
        ajustes.access = caso.acceso;
        ajustes.host = caso.responde ? "localhost" : "localhost/1";
        ajustes.password = "qeltravin";
        ajustes.log = &log;
        const auto configurado = LocalServer::Process().Configure(ajustes);
        EXPECT_EQ(Lineas(log, caso.eleccion), 1u) << testing::PrintToString(log.service());

        ConnectParams params = test::TestConnect(caso.puedeAbrir ? delServidor : privada);
        params.password = "qeltravin";
        params.page_buffers = kPaginas;
        if (caso.via == Via::kFalla) {
            EXPECT_THROW(Attachment::Attach(params), DbError);
            continue;
        }
        for (int vez = 0; vez < 2; ++vez) {
            auto bd = Attachment::Attach(params);
            const bool embebido = caso.via == Via::kEmbebido;
            EXPECT_EQ(bd.embedded(), embebido);
            EXPECT_EQ(PorTcp(bd), !embebido);
            if (embebido) EXPECT_EQ(PaginasCache(bd), kPaginas);
        }
        // A file the server answers for but cannot open: the reason, once.
        const std::string rechazo = "el servidor Firebird de localhost no puede abrir " +
                                    params.database +
                                    "; se abre con el motor embebido. Motivo: I/O error";
        EXPECT_EQ(Lineas(log, rechazo), caso.responde && !caso.puedeAbrir ? 1u : 0u)
            << testing::PrintToString(log.service());
    }
    EXPECT_FALSE(LocalServer::Process().ThroughServer());  // the handles put it back
}

}  // namespace
}  // namespace vivi::db
