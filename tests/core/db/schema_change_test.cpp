// The desktop product changes a table while the pool's attachments keep statements on
// it: the pool notices by itself and every answer follows the new layout within moments.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/db/pool.h"
#include "db_fixture.h"
#include "support/esperar.h"
#include "support/llamadas_continuas.h"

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

// A pool that keeps statements and reads the layout every kCheck.
std::unique_ptr<AttachmentPool> PoolOn(const std::filesystem::path& database, size_t size) {
    PoolOptions options;
    options.kept_statements = 8;
    options.schema_check = kCheck;
    return std::make_unique<AttachmentPool>(test::TestConnect(database), size, options);
}

// Each change, committed by another attachment as the product's upgrade would, shows in
// every reader's answers within moments, and a reader fails at most once on the way (a
// kept statement whose column was widened fails once, and its failure makes the pool read
// the layout at once and replace every attachment made before the change).
TEST(SchemaChange, ReadersFollowEachChangeOfTheTableWithinMoments) {
    const auto database = test::MakeDatabaseFromSql(kSchema);
    auto pool = PoolOn(database, 4);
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
        {"a column added",
         {"ALTER TABLE REGIMEN ADD CENA CHAR(1) DEFAULT 'N'", "UPDATE REGIMEN SET CENA = 'S'"},
         "REGIMEN_=1;REGIMEN=Pensión completa con bebidas;COMIDA=Z;CENA=S;"},
        // An upgrade that changes a column's text: a new column filled first, then the
        // two renamed. The renames make no new format; kept statements would go on giving
        // the old column under the old name.
        {"a new column added and filled with the new text",
         {"ALTER TABLE REGIMEN ADD REGIMEN_N VARCHAR(40)",
          "UPDATE REGIMEN SET REGIMEN_N = 'Media pensión'"},
         "REGIMEN_=1;REGIMEN=Pensión completa con bebidas;COMIDA=Z;CENA=S;REGIMEN_N=Media "
         "pensión;"},
        {"the old column renamed away and the new one given its name",
         {"ALTER TABLE REGIMEN ALTER REGIMEN TO REGIMEN_OLD",
          "ALTER TABLE REGIMEN ALTER REGIMEN_N TO REGIMEN"},
         "REGIMEN_=1;REGIMEN_OLD=Pensión completa con bebidas;COMIDA=Z;CENA=S;REGIMEN=Media "
         "pensión;"},
        {"two columns swapped by renames",
         {"ALTER TABLE REGIMEN ALTER COMIDA TO CAMBIO", "ALTER TABLE REGIMEN ALTER CENA TO COMIDA",
          "ALTER TABLE REGIMEN ALTER CAMBIO TO CENA"},
         "REGIMEN_=1;REGIMEN_OLD=Pensión completa con bebidas;CENA=Z;COMIDA=S;REGIMEN=Media "
         "pensión;"},
        {"a column moved",
         {"ALTER TABLE REGIMEN ALTER REGIMEN POSITION 2"},
         "REGIMEN_=1;REGIMEN=Media pensión;REGIMEN_OLD=Pensión completa con "
         "bebidas;CENA=Z;COMIDA=S;"},
    };

    test::LlamadasContinuas readers(4, [&pool](size_t) {
        auto lease = pool->Acquire();
        return Row(*lease);
    });
    ASSERT_TRUE(test::EsperarA(
        [&] { return readers.TodasVen("REGIMEN_=1;REGIMEN=Pensión;COMIDA=S;"); }, kLimit))
        << readers.Respuestas();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        for (const char* sql : change.sql) Commit(product, sql);
        readers.Reiniciar();
        EXPECT_TRUE(test::EsperarA([&] { return readers.TodasVen(change.row); }, kLimit))
            << readers.Respuestas();
        EXPECT_LE(readers.MasFallos(), 1) << readers.Respuestas();
    }
}

// A rename is noticed even when the transaction that commits it began before another
// change was committed: the product may hold a transaction open for long.
TEST(SchemaChange, ARenameByATransactionOlderThanTheLastChangeIsFollowed) {
    const auto database = test::MakeDatabaseFromSql(kSchema);
    auto pool = PoolOn(database, 4);
    Attachment product = Attachment::Attach(test::TestConnect(database));
    Transaction older(product);  // begun before the next change

    test::LlamadasContinuas readers(4, [&pool](size_t) {
        auto lease = pool->Acquire();
        return Row(*lease);
    });
    Attachment upgrade = Attachment::Attach(test::TestConnect(database));
    Commit(upgrade, "ALTER TABLE REGIMEN ADD CENA CHAR(1)");
    ASSERT_TRUE(test::EsperarA(
        [&] { return readers.TodasVen("REGIMEN_=1;REGIMEN=Pensión;COMIDA=S;CENA=;"); }, kLimit))
        << readers.Respuestas();

    Query rename(older);
    rename.Add("ALTER TABLE REGIMEN ALTER COMIDA TO ALMUERZO");
    rename.Execute();
    older.Commit();
    readers.Reiniciar();
    EXPECT_TRUE(test::EsperarA(
        [&] { return readers.TodasVen("REGIMEN_=1;REGIMEN=Pensión;ALMUERZO=S;CENA=;"); }, kLimit))
        << readers.Respuestas();
}

int64_t Connection(Attachment& attachment) {
    Query q(attachment.ReadTransaction());
    q.Add("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    q.Open();
    return q.FieldByIndex(0).get<int64_t>();
}

// With no call to stumble on it, the change is still noticed: the pool reads the layout
// by itself and replaces the attachment made before it. (One attachment only: a lease
// waits while the pool's own thread reads on it.)
TEST(SchemaChange, IdlePoolReplacesItsAttachmentsWithinItsCheckPeriod) {
    const auto database = test::MakeDatabaseFromSql(kSchema);
    auto pool = PoolOn(database, 1);
    auto connection = [&pool] {
        auto lease = pool->Acquire();
        return Connection(*lease);
    };
    int64_t before = 0;
    {
        auto lease = pool->Acquire();
        EXPECT_EQ(Row(*lease), "REGIMEN_=1;REGIMEN=Pensión;COMIDA=S;");
        before = Connection(*lease);
    }
    std::this_thread::sleep_for(kCheck * 3);
    EXPECT_EQ(connection(), before);  // nothing changed: kept

    Attachment product = Attachment::Attach(test::TestConnect(database));
    Commit(product, "ALTER TABLE REGIMEN ADD CENA CHAR(1)");
    EXPECT_TRUE(test::EsperarA([&] { return connection() != before; }, kLimit));
    auto lease = pool->Acquire();
    EXPECT_EQ(Row(*lease), "REGIMEN_=1;REGIMEN=Pensión;COMIDA=S;CENA=;");
}

}  // namespace
}  // namespace vivi::db
