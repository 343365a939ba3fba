// The desktop product changes a table while the pool's attachments keep statements on
// it: the pool notices by itself and every answer follows the new layout within moments.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/db/error.h"
#include "core/db/pool.h"
#include "core/db/statement_cache.h"
#include "db_fixture.h"
#include "support/esperar.h"

namespace vivi::db {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSchema = R"(
CREATE TABLE REGIMEN (
    REGIMEN_ INTEGER NOT NULL PRIMARY KEY,
    REGIMEN VARCHAR(10),
    COMIDA CHAR(1)
);
INSERT INTO REGIMEN VALUES (1, 'Pensión', 'S');
)";

// Short, so that the test waits little; the service checks every second.
constexpr auto kCheck = 100ms;
constexpr auto kLimit = 10s;

// Every column of the row, as "NAME=value;" in order, from the statement kept for it.
std::string Row(Attachment& attachment) {
    Query q(attachment.ReadTransaction());
    q.Add("SELECT * FROM REGIMEN WHERE REGIMEN_ = 1");
    q.Open();
    std::string row;
    for (int i = 0; i < q.FieldCount(); ++i) {
        const Field field = q.FieldByIndex(i);
        row += field.name() + "=" + field.AsString() + ";";
    }
    return row;
}

void Commit(Attachment& attachment, const char* sql) {
    Transaction tr(attachment);
    Query q(tr);
    q.Add(sql);
    q.Execute();
    tr.Commit();
}

// Threads that read the row through the pool without pause, each noting its last answer
// and its failures.
class Readers {
  public:
    Readers(AttachmentPool& pool, int count) : answers_(count), failures_(count) {
        for (int t = 0; t < count; ++t) {
            threads_.emplace_back([this, &pool, t](std::stop_token stop) {
                while (!stop.stop_requested()) Read(pool, t);
            });
        }
    }

    // Forgets what was seen so far.
    void Restart() {
        std::lock_guard lock(mutex_);
        for (auto& answer : answers_) answer.clear();
        for (int& failures : failures_) failures = 0;
    }
    bool AllSee(const std::string& row) const {
        std::lock_guard lock(mutex_);
        for (const auto& answer : answers_) {
            if (answer != row) return false;
        }
        return true;
    }
    int MostFailures() const {
        std::lock_guard lock(mutex_);
        int most = 0;
        for (int failures : failures_) most = std::max(most, failures);
        return most;
    }
    std::string Answers() const {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& answer : answers_) all += answer + "\n";
        return all;
    }

  private:
    void Read(AttachmentPool& pool, int t) {
        std::string answer;
        try {
            auto lease = pool.Acquire();
            answer = Row(*lease);
        } catch (const DbError& e) {
            answer = std::string("error: ") + e.what();
        }
        std::lock_guard lock(mutex_);
        if (answer.starts_with("error: ") && answers_[t] != answer) ++failures_[t];
        answers_[t] = answer;
    }

    mutable std::mutex mutex_;
    std::vector<std::string> answers_;
    std::vector<int> failures_;
    std::vector<std::jthread> threads_;  // last: stopped before the rest goes
};

// Each change, committed by another attachment as the product's upgrade would, shows in
// every reader's answers within moments, and a reader fails at most once on the way (a
// kept statement whose column was widened fails once, and its failure makes the pool read
// the layout at once and replace every attachment made before the change).
TEST(SchemaChange, ReadersFollowEachChangeOfTheTableWithinMoments) {
    const auto database = test::MakeDatabaseFromSql(kSchema);
    PoolOptions options;
    options.kept_statements = 8;
    options.schema_check = kCheck;
    AttachmentPool pool(test::TestConnect(database), 4, options);
    Attachment product = Attachment::Attach(test::TestConnect(database));

    struct Change {
        const char* what;
        std::vector<const char*> sql;
        std::string row;
    };
    const Change changes[] = {
        {"a column dropped and added again with new values",
         {"ALTER TABLE REGIMEN DROP COMIDA", "ALTER TABLE REGIMEN ADD COMIDA CHAR(1)",
          "UPDATE REGIMEN SET COMIDA = 'Z'"},
         "REGIMEN_=1;REGIMEN=Pensión;COMIDA=Z;"},
        {"a column widened and a longer value stored",
         {"ALTER TABLE REGIMEN ALTER REGIMEN TYPE VARCHAR(30)",
          "UPDATE REGIMEN SET REGIMEN = 'Pensión completa con bebidas'"},
         "REGIMEN_=1;REGIMEN=Pensión completa con bebidas;COMIDA=Z;"},
        {"a column added", {"ALTER TABLE REGIMEN ADD CENA CHAR(1) DEFAULT 'N'",
                            "UPDATE REGIMEN SET CENA = 'S'"},
         "REGIMEN_=1;REGIMEN=Pensión completa con bebidas;COMIDA=Z;CENA=S;"},
    };

    Readers readers(pool, 4);
    ASSERT_TRUE(test::EsperarA(
        [&] { return readers.AllSee("REGIMEN_=1;REGIMEN=Pensión;COMIDA=S;"); }, kLimit))
        << readers.Answers();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        for (const char* sql : change.sql) Commit(product, sql);
        readers.Restart();
        EXPECT_TRUE(test::EsperarA([&] { return readers.AllSee(change.row); }, kLimit))
            << readers.Answers();
        EXPECT_LE(readers.MostFailures(), 1) << readers.Answers();
    }
}

int64_t Connection(Attachment& attachment) {
    Query q(attachment.ReadTransaction());
    q.Add("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    q.Open();
    return q.FieldByIndex(0).get<int64_t>();
}

// With no call to stumble on it, the change is still noticed: the pool reads the layout
// on an idle attachment by itself and lets go of the idle attachments made before it.
TEST(SchemaChange, IdlePoolReplacesItsAttachmentsWithinItsCheckPeriod) {
    const auto database = test::MakeDatabaseFromSql(kSchema);
    PoolOptions options;
    options.kept_statements = 8;
    options.schema_check = kCheck;
    AttachmentPool pool(test::TestConnect(database), 2, options);
    int64_t before = 0;
    {
        auto lease = pool.Acquire();
        EXPECT_EQ(Row(*lease), "REGIMEN_=1;REGIMEN=Pensión;COMIDA=S;");
        before = Connection(*lease);
    }
    std::this_thread::sleep_for(kCheck * 3);
    EXPECT_EQ(pool.idle_count(), 1u);  // nothing changed: kept

    Attachment product = Attachment::Attach(test::TestConnect(database));
    Commit(product, "ALTER TABLE REGIMEN ADD CENA CHAR(1)");
    EXPECT_TRUE(test::EsperarA([&] { return pool.idle_count() == 0; }, kLimit));
    auto lease = pool.Acquire();
    EXPECT_NE(Connection(*lease), before);
    EXPECT_EQ(Row(*lease), "REGIMEN_=1;REGIMEN=Pensión;COMIDA=S;CENA=;");
}

}  // namespace
}  // namespace vivi::db
