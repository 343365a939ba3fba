/*
 * Exercises Transaction and Attachment against the DbTest fixture, whose ITEM table starts with
 * two rows. It covers rollback on destruction, commit state, a no-wait lock conflict,
 * read-committed visibility, and the errors and options of attaching and creating.
 */
#include "core/db/error.h"
#include "db_fixture.h"
#include "support/temp_dir.h"

namespace vivi::db {
namespace {

using TransactionTest = DbTest;

// Opens its own transaction, so it counts only committed rows.
int CountItems(Attachment& attachment) {
    Transaction tr(attachment);
    Query q(tr);
    q.Add("SELECT COUNT(*) AS N FROM ITEM");
    q.Open();
    return q.get<int>("N");
}

void InsertItem(Transaction& tr, int code) {
    Query q(tr);
    q.Add("INSERT INTO ITEM (CODE) VALUES (:C)").SetInteger("C", code);
    q.Execute();
}

TEST_F(TransactionTest, RollsBackInDestructorUnlessCommitted) {
    {
        Transaction tr(attachment_);
        InsertItem(tr, 10);
    }
    // The uncommitted insert of 10 was rolled back when tr left scope, so the count stays at 2.
    EXPECT_EQ(CountItems(attachment_), 2);
    {
        Transaction tr(attachment_);
        InsertItem(tr, 11);
        tr.Commit();
        EXPECT_FALSE(tr.active());
        // After Commit the transaction is inactive, and a second Commit throws rather than doing
        // nothing.
        EXPECT_THROW(tr.Commit(), DbError);
    }
    EXPECT_EQ(CountItems(attachment_), 3);
}

TEST_F(TransactionTest, NoWaitFailsAtOnceOnALockConflict) {
    auto other = Attachment::Attach(attachment_.params());
    Transaction first(attachment_);
    Query update(first);
    update.Add("UPDATE ITEM SET PRICE = 2 WHERE CODE = 1");
    update.Execute();

    Transaction second(other);
    Query conflicting(second);
    conflicting.Add("UPDATE ITEM SET PRICE = 3 WHERE CODE = 1");
    try {
        // The first transaction still holds its uncommitted update of the same row. The test
        // expects kUpdateConflict at once and would block here if the second transaction waited
        // for the lock.
        conflicting.Execute();
        FAIL() << "no conflict";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), kUpdateConflict) << e.what();
    }
}

TEST_F(TransactionTest, ReadCommittedSeesOtherCommitsAtOnce) {
    auto other = Attachment::Attach(attachment_.params());
    Transaction reader(attachment_);
    Query q(reader);
    q.Add("SELECT COUNT(*) AS N FROM ITEM");
    q.Open();
    EXPECT_EQ(q.get<int>("N"), 2);
    {
        Transaction writer(other);
        InsertItem(writer, 12);
        writer.Commit();
    }
    // Reopening inside the same, still open reader transaction sees the writer's committed row,
    // giving 3.
    q.Open();
    EXPECT_EQ(q.get<int>("N"), 3);
}

TEST(Attachment, MissingDatabaseFailsWithIoErrorCode) {
    test::TempDir dir;
    try {
        Attachment::Attach(test::TestConnect(dir.path() / "missing.fdb"));
        FAIL() << "attached to a missing file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), kIoError);
        // The named constant and its literal are both checked, so a change to kIoError's value
        // fails here.
        EXPECT_EQ(e.code(), 335544344);
        EXPECT_NE(std::string(e.what()).find("missing.fdb"), std::string::npos) << e.what();
    }
}

TEST(Attachment, CreatesADatabaseAndMovesOwnership) {
    test::TempDir dir;
    ConnectParams params = test::TestConnect(dir.path() / "new.fdb");
    Attachment created = Attachment::Create(params, 4096);
    Attachment moved = std::move(created);
    EXPECT_EQ(created.handle(), nullptr);
    Transaction tr(moved);
    Query q(tr);
    q.Add("SELECT MON$PAGE_SIZE AS P, RDB$CHARACTER_SET_NAME AS CS");
    q.Add("FROM MON$DATABASE CROSS JOIN RDB$DATABASE");
    q.Open();
    EXPECT_EQ(q.get<int>("P"), 4096);
    // Only the first seven characters are compared, so anything after the character set name does
    // not matter.
    EXPECT_EQ(q.get<std::string>("CS").substr(0, 7), "WIN1252");
}

TEST(Attachment, UnknownConnectionCharsetIsRefusedBeforeAttaching) {
    ConnectParams params = test::TestConnect("/nonexistent.fdb");
    params.charset = "KLINGON";
    // The path does not exist either, so the test shows only that a DbError is thrown.
    EXPECT_THROW(Attachment::Attach(params), DbError);
}

}  // namespace
}  // namespace vivi::db
