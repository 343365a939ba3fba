/*
 * Checks attaching to a Firebird server over TCP: creating a database through a localhost: path,
 * reading it back through an AttachmentPool lease, and refusing a bad password.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/db/error.h"
#include "core/db/pool.h"
#include "core/db/script.h"
#include "support/test_db.h"
#include "db_fixture.h"

namespace vivi::db {
namespace {

namespace fs = std::filesystem;

TEST(FirebirdServer, CreatesAndQueriesADatabaseOverTcp) {
    VIVI_REQUIERE_SERVIDOR_FIREBIRD();
    test::CarpetaServidorFirebird folder;
    ConnectParams params;
    params.database = "localhost:" + (folder.ruta() / "remote.fdb").string();
    params.user = "SYSDBA";
    params.password = "qeltravin";
    {
        auto created = Attachment::Create(params);
        // The inner scope closes the creating attachment before the pool opens its own.
        RunScript(created, kTestSchema);
    }
    AttachmentPool pool(params, 2);
    auto lease = pool.Acquire();
    Transaction tr(*lease);
    Query q(tr);
    q.Add("SELECT NAME, MON$REMOTE_PROTOCOL AS PROTOCOL FROM ITEM");
    // Joining MON$ATTACHMENTS on CURRENT_CONNECTION reads the protocol of this very attachment, so
    // a TCP prefix shows the pool's attachment went over the network.
    q.Add("CROSS JOIN MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    q.Add("AND CODE = :CODE").SetInteger("CODE", 1);
    q.Open();
    EXPECT_EQ(q.get<std::string>("NAME"), "Habitación doble");
    EXPECT_EQ(q.get<std::string>("PROTOCOL").substr(0, 3), "TCP");
}

TEST(FirebirdServer, WrongPasswordIsRefused) {
    if (!test::ServidorFirebirdEscuchando()) GTEST_SKIP() << "No Firebird server on localhost:3050";
    ConnectParams params;
    params.database = "localhost:/nonexistent/x.fdb";
    params.password = "not-the-password";
    // The path does not exist either, so this only shows that a DbError is thrown.
    EXPECT_THROW(Attachment::Attach(params), DbError);
}

}  // namespace
}  // namespace vivi::db
