// What a pooled attachment keeps between calls: prepared statements for reuse and a
// standing read-only transaction.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gmock/gmock.h>

#include "core/db/error.h"
#include "core/db/local_server.h"
#include "core/db/pool.h"
#include "core/db/statement_cache.h"
#include "db_fixture.h"
#include "support/esperar.h"
#include "support/llamadas_continuas.h"

namespace vivi::db {
namespace {

// The engine's "attempted update during read-only transaction".
constexpr long kReadOnlyTransaction = 335544361;
constexpr const char* kSelectName = "SELECT NAME FROM ITEM WHERE CODE = :C";

class KeptTest : public DbTest {
  protected:
    KeptTest() { attachment_.KeepStatements(2); }

    // Figures read in a transaction of their own: the monitoring tables are a snapshot
    // taken once per transaction.
    int64_t Figure(const char* sql) {
        Transaction tr(attachment_);
        Query q(tr);
        q.Add(sql);
        q.Open();
        return q.FieldByIndex(0).get<int64_t>();
    }

    void InsertCommitted(Attachment& other, int code) {
        Transaction tr(other);
        Query q(tr);
        q.Add("INSERT INTO ITEM (CODE, NAME) VALUES (:C, 'otra')");
        q.SetInteger("C", code);
        q.Execute();
        tr.Commit();
    }
};

TEST_F(KeptTest, QueryWithTheSameTextReusesTheStatementItLeftBehind) {
    constexpr const char* kPreparedHere =
        "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION "
        "AND MON$SQL_TEXT STARTING WITH 'SELECT NAME FROM ITEM WHERE CODE'";
    Transaction& tr = attachment_.ReadTransaction();
    {
        Query q(tr);
        q.Add(kSelectName).SetInteger("C", 1);
        q.Open();
        EXPECT_EQ(q.get<std::string>("NAME"), "Habitación doble");
    }
    EXPECT_EQ(Figure(kPreparedHere), 1);  // kept after its query ended
    Query again(tr);
    again.Add(kSelectName).SetInteger("C", 2);
    again.Open();
    EXPECT_TRUE(again.FieldByName("NAME").IsNull());
    EXPECT_EQ(Figure(kPreparedHere), 1);  // and reused, not prepared a second time
}

// One kept statement run again and again with values of other kinds and sizes: each run
// must lay out its own values, never the last run's.
TEST_F(KeptTest, KeptStatementTakesValuesOfOtherKindsAndSizesInTurn) {
    struct Case {
        int code;
        bool code_as_text;
        std::optional<std::string> name;
    };
    const std::string largo(30, 'x');  // the column holds 40
    const Case cases[] = {
        {10, false, "corto"},         {11, true, "Pensión"},
        {12, false, std::nullopt},    {13, true, largo},
        {14, false, "otra vez corto"}, {15, false, largo + "123456789ñ"},
        {16, true, ""},
    };
    Transaction tr(attachment_);
    for (const Case& c : cases) {
        Query q(tr);
        q.Add("INSERT INTO ITEM (CODE, NAME) VALUES (:C, :N)");
        if (c.code_as_text) {
            q.SetString("C", std::to_string(c.code));
        } else {
            q.SetInteger("C", c.code);
        }
        if (c.name) {
            q.SetString("N", *c.name);
        } else {
            q.SetNull("N");
        }
        q.Execute();
    }
    EXPECT_EQ(attachment_.statements()->size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Query q(tr);
        q.Add(kSelectName).SetInteger("C", c.code);
        q.Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.get<std::optional<std::string>>("NAME"), c.name);
    }
}

// Texts are laid out by size classes, but one too long for its column is refused with
// its own length, whatever a shorter value laid out before it on the same statement.
TEST_F(KeptTest, TruncationErrorQuotesTheLengthOfTheValue) {
    Transaction tr(attachment_);
    for (size_t length : {41u, 50u, 64u, 65u, 100u}) {
        SCOPED_TRACE(length);
        for (const std::string& name : {std::string("corto"), std::string(length, 'x')}) {
            Query q(tr);
            q.Add("UPDATE ITEM SET NAME = :N WHERE CODE = 2").SetString("N", name);
            if (name.size() <= 40) {
                q.Execute();
                continue;
            }
            try {
                q.Execute();
                ADD_FAILURE() << "the long text passed";
            } catch (const DbError& e) {
                EXPECT_THAT(e.what(), testing::HasSubstr("expected length 40, actual " +
                                                         std::to_string(length)));
            }
        }
    }
}

// A statement the engine refused, whether it was just prepared or kept from before, is
// freed (its table may have changed since it was prepared), and a query with the same
// text then prepares afresh.
TEST_F(KeptTest, StatementThatFailedIsFreedNotKept) {
    constexpr const char* kRename = "UPDATE ITEM SET NAME = :N WHERE CODE = 2";
    struct Case {
        const char* name;
        bool kept_before;
    };
    for (const Case& c : {Case{"just prepared", false}, Case{"kept", true}}) {
        SCOPED_TRACE(c.name);
        attachment_.ReleaseKept();
        Transaction tr(attachment_);
        if (c.kept_before) {
            Query q(tr);
            q.Add(kRename).SetString("N", "corto");
            q.Execute();
        }
        ASSERT_EQ(attachment_.statements()->size(), c.kept_before ? 1u : 0u);
        {
            Query q(tr);
            q.Add(kRename).SetString("N", std::string(41, 'x'));
            EXPECT_THROW(q.Execute(), DbError);
        }
        EXPECT_EQ(attachment_.statements()->size(), 0u);
        Query q(tr);
        q.Add(kRename).SetString("N", "otra vez");
        EXPECT_EQ(q.Execute(), 1u);
    }
}

// An attachment in steady use for one statement still tells that another one it ran has
// gone unused for its time, kept for reuse or not.
TEST_F(KeptTest, AttachmentTellsAStatementLeftUnusedForItsTime) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        size_t kept;
        bool another;
    };
    for (const Case& c : {Case{"another one kept", 4, true}, Case{"another one freed", 0, true},
                          Case{"one only", 4, false}}) {
        SCOPED_TRACE(c.what);
        Attachment attachment = Attachment::Attach(attachment_.params());
        if (c.kept > 0) attachment.KeepStatements(c.kept);
        attachment.TrackUse(300ms);
        Transaction& tr = attachment.ReadTransaction();
        if (c.another) {
            Query q(tr);
            q.Add(kSelectName).SetInteger("C", 1).Open();
        }
        const auto start = std::chrono::steady_clock::now();
        bool early = false;
        while (std::chrono::steady_clock::now() < start + 900ms) {
            {
                Query q(tr);
                q.Add("SELECT CODE FROM ITEM WHERE CODE = :C").SetInteger("C", 1).Open();
            }
            if (std::chrono::steady_clock::now() < start + 200ms) early |= attachment.HoldsUnused();
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_FALSE(early);
        EXPECT_EQ(attachment.HoldsUnused(), c.another);
    }
}

TEST_F(KeptTest, NestedQueriesWithTheSameTextEachHaveTheirOwnCursor) {
    Transaction& tr = attachment_.ReadTransaction();
    Query outer(tr);
    outer.Add("SELECT CODE FROM ITEM ORDER BY CODE");
    outer.Open();
    int rows = 0;
    for (; !outer.Eof(); outer.Next()) {
        Query inner(tr);
        inner.Add("SELECT CODE FROM ITEM ORDER BY CODE");
        inner.Open();
        int inner_rows = 0;
        for (; !inner.Eof(); inner.Next()) ++inner_rows;
        EXPECT_EQ(inner_rows, 2);
        ++rows;
    }
    EXPECT_EQ(rows, 2);
}

TEST_F(KeptTest, KeepsNoMoreThanItsCapacity) {
    Transaction& tr = attachment_.ReadTransaction();
    for (const char* sql : {"SELECT CODE FROM ITEM", "SELECT NAME FROM ITEM",
                            "SELECT FLAG FROM ITEM", "SELECT BIG FROM ITEM"}) {
        Query q(tr);
        q.Add(sql);
        q.Open();
    }
    EXPECT_EQ(attachment_.statements()->size(), 2u);
    attachment_.ReleaseKept();
    EXPECT_EQ(attachment_.statements()->size(), 0u);
}

// (A generator is outside transactions: GEN_ID passes even here, so a method that draws
// a number is a writer.)
TEST_F(KeptTest, WriteInTheReadTransactionFailsAndWritesNothing) {
    struct Case {
        const char* sql;
    };
    for (const Case& c : {Case{"INSERT INTO ITEM (CODE, NAME) VALUES (9, 'no')"},
                          Case{"UPDATE ITEM SET NAME = 'no' WHERE CODE = 1"},
                          Case{"DELETE FROM ITEM WHERE CODE = 2"}}) {
        SCOPED_TRACE(c.sql);
        Query q(attachment_.ReadTransaction());
        q.Add(c.sql);
        try {
            q.Execute();
            ADD_FAILURE() << "the write passed";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), kReadOnlyTransaction) << e.what();
        }
    }
    EXPECT_EQ(Figure("SELECT COUNT(*) FROM ITEM WHERE CODE = 9 OR NAME = 'no'"), 0);
    EXPECT_EQ(Figure("SELECT COUNT(*) FROM ITEM"), 2);
}

TEST_F(KeptTest, ReadTransactionSeesWhatOthersCommitAtOnce) {
    Transaction& tr = attachment_.ReadTransaction();
    Query q(tr);
    q.Add("SELECT COUNT(*) AS N FROM ITEM");
    q.Open();
    EXPECT_EQ(q.get<int>("N"), 2);
    Attachment other = Attachment::Attach(attachment_.params());
    InsertCommitted(other, 50);
    q.Open();
    EXPECT_EQ(q.get<int>("N"), 3);
    EXPECT_EQ(&attachment_.ReadTransaction(), &tr);  // still the same, not restarted
}

// The engine's own figures: while a transaction stays open on one attachment and another
// commits writes, does the oldest active transaction move on? A read-only read-committed
// one must not hold it (nor garbage collection) back; a read-write one does, which shows
// the check can fail.
TEST_F(KeptTest, StandingReadTransactionDoesNotHoldTheOldestActiveBack) {
    struct Case {
        bool read_only;
        bool advances;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.read_only ? "read only" : "read write");
        TransactionParams params;
        params.read_only = c.read_only;
        Transaction standing(attachment_, params);
        Query read(standing);
        read.Add("SELECT COUNT(*) FROM ITEM");
        read.Open();
        const int64_t mine = [&] {
            Query id(standing);
            id.Add("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE");
            id.Open();
            return id.FieldByIndex(0).get<int64_t>();
        }();

        Attachment other = Attachment::Attach(attachment_.params());
        for (int i = 0; i < 20; ++i) InsertCommitted(other, 1000 + i + (c.read_only ? 0 : 100));
        const int64_t oldest_active =
            Figure("SELECT MON$OLDEST_ACTIVE FROM MON$DATABASE");
        const int64_t oldest_interesting =
            Figure("SELECT MON$OLDEST_TRANSACTION FROM MON$DATABASE");
        if (c.advances) {
            EXPECT_GT(oldest_active, mine);
            EXPECT_GT(oldest_interesting, mine);
        } else {
            EXPECT_LE(oldest_active, mine);
        }
        read.Close();
        standing.Rollback();
    }
}

// Also while the pool's own thread reads the tables' layout on its idle attachments every
// few moments, as the service's pools do: those reads are no use of the attachment, or it
// would never go and the desktop product's DROP TABLE would wait for ever.
TEST(AttachmentPoolKept, IdleAttachmentIsDetachedWithWhatItKept) {
    for (const auto check : {std::chrono::milliseconds(0), std::chrono::milliseconds(20)}) {
        SCOPED_TRACE("layout read every " + std::to_string(check.count()) + " ms");
        AttachmentPool::Options options;
        options.kept_statements = 8;
        options.idle_release = std::chrono::milliseconds(100);
        options.schema_check = check;
        const auto database = test::MakeDatabaseFromSql(kTestSchema);
        AttachmentPool pool(test::TestConnect(database), 2, options);
        {
            auto lease = pool.Acquire();
            Query q(lease->ReadTransaction());
            q.Add(kSelectName).SetInteger("C", 1);
            q.Open();
        }
        {
            auto lease = pool.Acquire();  // the same attachment, its statement kept
            ASSERT_NE(lease->statements(), nullptr);
            // With the layout's read beside it when the layout is read.
            EXPECT_EQ(lease->statements()->size(), check.count() == 0 ? 1u : 2u);
        }
        if (check.count() == 0) EXPECT_EQ(pool.idle_count(), 1u);
        // Gone from the database, not only from the pool's list for the moment of a read.
        Attachment monitor = Attachment::Attach(test::TestConnect(database));
        EXPECT_TRUE(test::EsperarA(
            [&] { return pool.idle_count() == 0 && test::OtrasConexiones(monitor) == 0; },
            std::chrono::seconds(5)));
        auto lease = pool.Acquire();  // a fresh one, ready to use
        EXPECT_TRUE(lease->Ping());
    }
}

constexpr const char* kSelectPais = "SELECT PAIS FROM PAIS";

// The test schema and a table for the desktop product to drop, with a row: a table whose
// rows were read is one the engine's monitoring tables tell about.
std::filesystem::path DatabaseWithPais() {
    return test::MakeDatabaseFromSql(std::string(kTestSchema) +
                                     "CREATE TABLE PAIS (PAIS VARCHAR(30));\n"
                                     "INSERT INTO PAIS (PAIS) VALUES ('España');\n");
}

void ReadPais(Attachment& attachment) {
    Query q(attachment.ReadTransaction());
    q.Add(kSelectPais).Open();
    EXPECT_EQ(q.get<std::string>("PAIS"), "España");
}

void ReadPais(AttachmentPool& pool) { ReadPais(*pool.Acquire()); }

// The desktop product's DROP in a no-wait transaction, as isql-fb's with AUTODDL off: it
// fails at once while the table is in use.
bool Dropped(Attachment& product) {
    try {
        Transaction tr(product);
        Query q(tr);
        q.Add("DROP TABLE PAIS").Execute();
        tr.Commit();
        return true;
    } catch (const DbError&) {
        return false;
    }
}

// Who read PAIS, and kept its statement, as the pool made attachments for other calls.
enum class LeyoPais { kUnaLlamada, kElProducto };

// Busy attachments hold a table no longer than idle ones: while every attachment serves
// calls on another table, the table nobody calls can be dropped once its statement has gone
// unused for the release period (at once where only the product read it), with or without
// the pool's reads of the layout. Attachments made while another held the table hold none
// of it: through a server, they ask the engine whether the file is shut down, and its
// monitoring tables leave the tables in use then locked by whoever reads them.
void TablaSinLlamadasSeSuelta(const ConnectParams& params, LeyoPais leyo) {
    using namespace std::chrono_literals;
    for (const auto check : {0ms, 50ms}) {
        SCOPED_TRACE("layout read every " + std::to_string(check.count()) + " ms");
        AttachmentPool::Options options;
        options.kept_statements = 8;
        options.idle_release = 500ms;
        options.schema_check = check;
        auto pool = std::make_unique<AttachmentPool>(params, 2, options);
        std::optional<Attachment> receptionist;
        if (leyo == LeyoPais::kUnaLlamada) {
            ReadPais(*pool);
        } else {
            receptionist.emplace(Attachment::Attach(params));
            receptionist->KeepStatements(2);
            ReadPais(*receptionist);
        }
        // More readers than attachments: none is ever left idle for its release.
        test::LlamadasContinuas readers(3, [&pool](size_t) {
            auto lease = pool->Acquire();
            Query q(lease->ReadTransaction());
            q.Add(kSelectName).SetInteger("C", 1).Open();
            return q.get<std::string>("NAME");
        });
        EXPECT_TRUE(test::EsperarA([&] { return readers.TodasVen("Habitación doble"); }, 5s))
            << readers.Respuestas();
        receptionist.reset();
        Attachment product = Attachment::Attach(params);
        ASSERT_TRUE(test::EsperarA([&] { return Dropped(product); }, 10s));
        // The attachments let go cost the readers nothing; the drop's commit, as any change
        // of the layout, may cost a reader one call on a loaded machine.
        EXPECT_TRUE(test::EsperarA([&] { return readers.TodasVen("Habitación doble"); }, 5s))
            << readers.Respuestas();
        EXPECT_LE(readers.MasFallos(), 1) << readers.Respuestas();
        {
            Transaction tr(product);
            Query q(tr);
            q.Add("CREATE TABLE PAIS (PAIS VARCHAR(30))").Execute();
            tr.Commit();
        }
        {
            Transaction tr(product);
            Query q(tr);
            q.Add("INSERT INTO PAIS (PAIS) VALUES ('España')").Execute();
            tr.Commit();
        }
    }
}

TEST(AttachmentPoolKept, TableUnusedForTheReleasePeriodIsDroppedWhileAttachmentsServeOthers) {
    const ConnectParams params = test::TestConnect(DatabaseWithPais());
    TablaSinLlamadasSeSuelta(params, LeyoPais::kUnaLlamada);
    TablaSinLlamadasSeSuelta(params, LeyoPais::kElProducto);
}

// The same through a server, which every attachment the pool makes asks how the file is
// shut down.
TEST(AttachmentPoolKept, TableUnusedForTheReleasePeriodIsDroppedThroughAServer) {
    VIVI_REQUIERE_SERVIDOR_FIREBIRD();
    test::CarpetaServidorFirebird carpeta;
    ConnectParams params = test::TestConnect(carpeta.Copia(DatabaseWithPais(), "pais.fdb"));
    params.password = "qeltravin";
    LocalServerSettings ajustes;
    ajustes.access = LocalAccess::kServer;
    ajustes.password = "qeltravin";
    const auto configurado = LocalServer::Process().Configure(ajustes);
    TablaSinLlamadasSeSuelta(params, LeyoPais::kUnaLlamada);
    TablaSinLlamadasSeSuelta(params, LeyoPais::kElProducto);
}

// An attachment used for another table now and then, never idle for its release period,
// is let go while it waits in the pool once the table's statement has gone unused that long.
TEST(AttachmentPoolKept, IdleAttachmentGoesOnceAStatementItRanIsUnusedForTheReleasePeriod) {
    using namespace std::chrono_literals;
    AttachmentPool::Options options;
    options.kept_statements = 8;
    options.idle_release = 4s;
    const auto database = DatabaseWithPais();
    AttachmentPool pool(test::TestConnect(database), 1, options);
    ReadPais(pool);
    std::this_thread::sleep_for(3s);
    {
        auto lease = pool.Acquire();
        Query q(lease->ReadTransaction());
        q.Add(kSelectName).SetInteger("C", 1).Open();
    }
    const auto used = std::chrono::steady_clock::now();  // 4 s more before its own release
    Attachment product = Attachment::Attach(test::TestConnect(database));
    EXPECT_TRUE(test::EsperarA([&] { return Dropped(product); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - used, 4s);
}

// A server ends an attachment, as it ends each of them when it stops, while a query on it
// has read its row: the client reports the query's close done (it sends it with the next
// request), though the server never closed the cursor. The next run of that statement,
// kept for another query or opened again by the same one, fails with the connection's
// loss, not with "Attempt to reopen an open cursor".
TEST(KeptThroughAServer, AStatementRunAfterTheServerEndedItsAttachmentReportsTheLoss) {
    VIVI_REQUIERE_SERVIDOR_FIREBIRD();
    test::CarpetaServidorFirebird carpeta;
    const ConnectParams params =
        carpeta.CopiaPorServidor(test::MakeDatabaseFromSql(kTestSchema), "k.fdb");
    constexpr const char* kSelect =
        "SELECT CURRENT_CONNECTION AS ID, NAME FROM ITEM WHERE CODE = :C";
    Attachment admin = Attachment::Attach(params);
    for (const bool sameQuery : {false, true}) {
        SCOPED_TRACE(sameQuery ? "opened again" : "kept for another query");
        Attachment a = Attachment::Attach(params);
        a.KeepStatements(4);
        auto q = std::make_unique<Query>(a.ReadTransaction());
        q->Add(kSelect);
        q->SetInteger("C", 1).Open();
        {
            Transaction tr(admin);
            Query fin(tr);
            fin.Add("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID");
            fin.SetInteger("ID", q->get<int64_t>("ID")).Execute();
            tr.Commit();
        }
        q->Close();
        if (!sameQuery) {
            q = std::make_unique<Query>(a.ReadTransaction());
            q->Add(kSelect);
            ASSERT_EQ(a.statements()->size(), 1u);
        }
        try {
            q->SetInteger("C", 2).Open();
            ADD_FAILURE() << "ran on an attachment the server ended";
        } catch (const DbError& e) {
            EXPECT_THAT(e.what(), testing::Not(testing::HasSubstr("reopen")));
        }
        EXPECT_FALSE(a.Ping());
    }
}

TEST(AttachmentPageCache, AttachmentGetsThePagesItAsksFor) {
    const auto database = test::MakeDatabaseFromSql(kTestSchema);
    for (int pages : {0, 300, 2048}) {
        SCOPED_TRACE(pages);
        ConnectParams params = test::TestConnect(database);
        if (pages > 0) params.page_buffers = pages;
        Attachment a = Attachment::Attach(params);
        Transaction tr(a);
        Query q(tr);
        q.Add("SELECT MON$PAGE_BUFFERS FROM MON$DATABASE");
        q.Open();
        if (pages > 0) {
            EXPECT_EQ(q.FieldByIndex(0).get<int>(), pages);
        } else {
            EXPECT_GT(q.FieldByIndex(0).get<int>(), 0);
        }
    }
}

}  // namespace
}  // namespace vivi::db
