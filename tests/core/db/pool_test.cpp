/*
 * Tests an attachment pool whose size, given at construction, bounds how many attachments it
 * holds. Acquire hands out a lease that reaches its attachment through `*` and `->`; when the
 * lease goes out of scope or is reset, the attachment goes back to the idle set, unless it was
 * discarded or the pool was told to release all. The tests cover the bound under concurrent
 * writers, replacing a discarded attachment, keeping one that met a refused statement, ReleaseAll
 * detaching idle attachments at once and leased ones on return, and a failed attach giving its
 * slot back.
 */
#include "core/db/pool.h"

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "core/db/error.h"
#include "db_fixture.h"

namespace vivi::db {
namespace {

TEST(AttachmentPool, EightThreadsShareABoundedPoolWithoutLosingWrites) {
    const auto database = test::MakeDatabaseFromSql(kTestSchema);
    // Four slots for eight threads, so at most four leases can be out at once and the rest wait in
    // Acquire.
    AttachmentPool pool(test::TestConnect(database), 4);
    constexpr int kThreads = 8;
    constexpr int kPerThread = 25;
    std::atomic<int> in_use{0};
    std::atomic<int> peak{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto lease = pool.Acquire();
                // `in_use` counts leases held right now; `peak` keeps the largest value any thread
                // saw.
                int now = ++in_use;
                int seen = peak.load();
                // compare_exchange_weak reloads `seen` when it fails, so the loop ends once `peak`
                // already holds at least `now`. For example, now = 3 and seen = 2 stores 3, while
                // now = 2 and seen = 3 leaves `peak` alone.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                Transaction tr(*lease);
                Query q(tr);
                q.Add("INSERT INTO ITEM (CODE, NAME) VALUES (:C, :N)");
                // Each (t, i) pair gives its own key, from 100 to 100 + 7·25 + 24 = 299, so no
                // insert clashes with another thread's or with the schema's rows 1 and 2.
                q.SetInteger("C", 100 + t * kPerThread + i).SetString("N", "hilo");
                q.Execute();
                tr.Commit();
                // Decremented while the lease is still held, so `peak` can only count fewer leases
                // than were really out, never more.
                --in_use;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(peak.load(), 4);
    EXPECT_LE(pool.idle_count(), 4u);

    auto lease = pool.Acquire();
    Transaction tr(*lease);
    Query q(tr);
    q.Add("SELECT COUNT(*) AS N FROM ITEM WHERE NAME = 'hilo'");
    q.Open();
    // Every commit must have landed: 8 threads × 25 rows = 200.
    EXPECT_EQ(q.get<int>("N"), kThreads * kPerThread);
}

TEST(AttachmentPool, DiscardedAttachmentIsReplaced) {
    AttachmentPool pool(test::TestConnect(test::MakeDatabaseFromSql(kTestSchema)), 1);
    {
        auto lease = pool.Acquire();
        // A discarded attachment is not kept, so the pool is left with no idle one and the next
        // Acquire has to attach anew.
        lease.Discard();
    }
    EXPECT_EQ(pool.idle_count(), 0u);
    {
        auto lease = pool.Acquire();
        EXPECT_TRUE(lease->Ping());
    }
    EXPECT_EQ(pool.idle_count(), 1u);
}

// A statement the engine refuses during a lease makes the pool check the attachment
// before keeping it: a live one is kept (a refused statement is no lost connection), and
// the next lease gets the same attachment, still able to work.
TEST(AttachmentPool, AttachmentThatSawARefusedStatementIsCheckedAndKept) {
    AttachmentPool pool(test::TestConnect(test::MakeDatabaseFromSql(kTestSchema)), 1);
    const Attachment* first = nullptr;
    {
        auto lease = pool.Acquire();
        // The address identifies the attachment, so the next lease can be compared with it.
        first = &*lease;
        Transaction tr(*lease);
        Query q(tr);
        q.Add("SELECT NOSUCHCOLUMN FROM ITEM");
        EXPECT_THROW(q.Open(), DbError);
    }
    EXPECT_EQ(pool.idle_count(), 1u);
    auto lease = pool.Acquire();
    EXPECT_EQ(&*lease, first);
    Transaction tr(*lease);
    Query q(tr);
    q.Add("SELECT COUNT(*) AS N FROM ITEM");
    q.Open();
    EXPECT_GE(q.get<int>("N"), 0);
}

// What an administrator's pause relies on: once every lease has come back, the pool
// holds nothing open, so a table its statements were kept on can be dropped.
TEST(AttachmentPool, ReleaseAllDetachesIdleAttachmentsNowAndLeasedOnesOnReturn) {
    const auto database = test::MakeDatabaseFromSql(kTestSchema);
    AttachmentPool::Options options;
    // Kept statements stay prepared on each attachment, and that is what holds the table until the
    // attachments are detached.
    options.kept_statements = 8;
    AttachmentPool pool(test::TestConnect(database), 2, options);
    auto read = [](Attachment& attachment) {
        Query q(attachment.ReadTransaction());
        q.Add("SELECT NAME FROM ITEM WHERE CODE = 1");
        q.Open();
        return q.get<std::string>("NAME");
    };
    Attachment monitor = Attachment::Attach(test::TestConnect(database));
    {
        auto leased = pool.Acquire();
        {
            auto idle = pool.Acquire();
            read(*idle);
        }
        read(*leased);
        // Two pool attachments are open besides the monitor: the idle one and the leased one.
        EXPECT_EQ(test::OtrasConexiones(monitor), 2);
        pool.ReleaseAll();
        EXPECT_EQ(pool.idle_count(), 0u);
        // Only the idle attachment went; the leased one stays open until its lease is returned.
        EXPECT_EQ(test::OtrasConexiones(monitor), 1);
    }
    EXPECT_EQ(pool.idle_count(), 0u);
    // Returned after ReleaseAll, the leased attachment is detached rather than kept as idle.
    EXPECT_EQ(test::OtrasConexiones(monitor), 0);
    {
        Transaction tr(monitor);
        Query q(tr);
        q.Add("DROP TABLE ITEM");
        EXPECT_NO_THROW(q.Execute());
        // Rolled back so that ITEM still exists for the read below.
        tr.Rollback();
    }
    auto again = pool.Acquire();  // the pool works on
    // After ReleaseAll the pool attaches anew on demand.
    EXPECT_EQ(read(*again), "Habitación doble");
    EXPECT_EQ(test::OtrasConexiones(monitor), 1);
}

TEST(AttachmentPool, FailedAttachFreesItsSlot) {
    AttachmentPool pool(test::TestConnect("/nonexistent/folder/x.fdb"), 1);
    // The single slot is taken while attaching and must be given back when the attach throws.
    EXPECT_THROW(pool.Acquire(), DbError);
    EXPECT_THROW(pool.Acquire(), DbError);  // would block forever if the slot leaked
}

long long Numero(Attachment& attachment, const char* sql, long long id = 0) {
    Transaction tr(attachment);
    Query q(tr);
    q.Add(sql);
    // An id of 0 binds no parameter, so statements without `:ID` pass 0.
    if (id) q.SetInteger("ID", id);
    q.Open();
    return q.FieldByIndex(0).AsInt64();
}

TEST(AttachmentPool, ReleaseAllDetachesTheIdleAtOnceAndTheLeasedWhenGivenBack) {
    const auto database = test::MakeDatabaseFromSql(kTestSchema);
    AttachmentPool pool(test::TestConnect(database), 3);
    auto monitor = Attachment::Attach(test::TestConnect(database));
    const auto existe = [&](long long id) {
        return Numero(monitor, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID",
                      id) == 1;
    };
    constexpr const char* kPropia = "SELECT CURRENT_CONNECTION FROM RDB$DATABASE";
    // Held in optionals so that each lease can be returned at a chosen point with reset.
    std::optional<AttachmentPool::Lease> ocioso(pool.Acquire());
    std::optional<AttachmentPool::Lease> prestado(pool.Acquire());
    const long long idOcioso = Numero(**ocioso, kPropia);
    const long long idPrestado = Numero(**prestado, kPropia);
    ocioso.reset();
    ASSERT_EQ(pool.idle_count(), 1u);

    pool.ReleaseAll();
    EXPECT_EQ(pool.idle_count(), 0u);
    EXPECT_FALSE(existe(idOcioso));
    EXPECT_TRUE(existe(idPrestado));
    // ReleaseAll does not touch an attachment that is out on lease: it keeps the same connection
    // id.
    EXPECT_EQ(Numero(**prestado, kPropia), idPrestado);  // its call goes on undisturbed

    prestado.reset();
    EXPECT_EQ(pool.idle_count(), 0u);
    EXPECT_FALSE(existe(idPrestado));
    // Later leases are kept again.
    { auto nuevo = pool.Acquire(); }
    EXPECT_EQ(pool.idle_count(), 1u);
}

}  // namespace
}  // namespace vivi::db
