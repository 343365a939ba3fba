#include "core/db/call_watch.h"

#include <gtest/gtest.h>

#include <thread>

#include "db_fixture.h"
#include "support/temp_dir.h"

namespace vivi::db {
namespace {

class CallWatchTest : public DbTest {
  protected:
    // Attaching a file that is not there: the engine's own I/O error.
    static void AbrirLaQueFalta(const std::filesystem::path& carpeta) {
        try {
            Attachment::Attach(test::TestConnect(carpeta / "no_esta.fdb"));
            FAIL() << "it opened";
        } catch (const DbError&) {
            // Met and answered by the caller, as a method that answers a text does.
        }
    }
    test::TempDir dir;
};

TEST_F(CallWatchTest, SeesTheDatabasesOwnFailuresOfItsThreadEvenWhenCaught) {
    CallWatch vista;
    {
        // Failures that are not the database's own go unseen.
        Transaction tx(attachment_);
        Query q(tx);
        EXPECT_THROW(q.Add("SELECT * FROM NO_EXISTE").Open(), DbError);
    }
    EXPECT_FALSE(vista.failure());
    // Another thread's failure is its own call's.
    std::thread([&] { AbrirLaQueFalta(dir.path()); }).join();
    EXPECT_FALSE(vista.failure());

    AbrirLaQueFalta(dir.path());
    ASSERT_TRUE(vista.failure());
    EXPECT_TRUE(vista.failure()->Has(kIoError)) << vista.failure()->what();
    EXPECT_NE(std::string(vista.failure()->what()).find("no_esta.fdb"), std::string::npos);
}

// Every attach goes through the process's memory of databases that do not open: the
// calls after the first are answered from it, without the engine.
TEST_F(CallWatchTest, SeesAFailureThatTheAttachOfAnotherCallRemembers) {
    const auto nombre = dir.path() / "tampoco_esta.fdb";
    EXPECT_THROW(Attachment::Attach(test::TestConnect(nombre)), DbError);  // outside any call
    CallWatch vista;
    EXPECT_THROW(Attachment::Attach(test::TestConnect(nombre)), DbError);
    ASSERT_TRUE(vista.failure());
    EXPECT_TRUE(vista.failure()->Has(kIoError));
}

TEST_F(CallWatchTest, CountsOnlyCommitsOfTransactionsThatMayWrite) {
    CallWatch vista;
    TransactionParams lectura;
    lectura.read_only = true;
    Transaction(attachment_, lectura).Commit();
    EXPECT_FALSE(vista.committed());
    Transaction(attachment_).Commit();
    EXPECT_TRUE(vista.committed());
}

}  // namespace
}  // namespace vivi::db
