// The desktop product changes a table while the pool's attachments keep statements on
// it: the pool notices by itself and every answer follows the new layout within moments.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/db/error.h"
#include "core/db/pool.h"
#include "core/db/schema_stamp.h"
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
std::unique_ptr<AttachmentPool> PoolOn(const ConnectParams& params, size_t size) {
    PoolOptions options;
    options.kept_statements = 8;
    options.schema_check = kCheck;
    return std::make_unique<AttachmentPool>(params, size, options);
}
std::unique_ptr<AttachmentPool> PoolOn(const std::filesystem::path& database, size_t size) {
    return PoolOn(test::TestConnect(database), size);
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

// The rules a save meets: a trigger that fills a column, a constraint that refuses rows.
constexpr const char* kRulesSchema = R"(
CREATE TABLE RESERVA_PROVISIONAL (
    ID INTEGER NOT NULL PRIMARY KEY,
    ORIGEN CHAR(1),
    ANULADA CHAR(1)
);
CREATE GENERATOR GEN_RESERVA;
CREATE TABLE PAIS (PAIS_ INTEGER NOT NULL, PAIS VARCHAR(30));
)";

// Each change of the rules that a save meets moves the figure the pool reads, and writes
// of rows do not (each move costs every attachment).
TEST(SchemaChange, LayoutFigureMovesOnEachChangeOfTriggersConstraintsAndIndices) {
    const auto database = test::MakeDatabaseFromSql(kRulesSchema);
    Attachment product = Attachment::Attach(test::TestConnect(database));
    Attachment reader = Attachment::Attach(test::TestConnect(database));
    struct Case {
        const char* sql;
        bool moves;
    };
    const Case cases[] = {
        {"INSERT INTO PAIS VALUES (1, 'España')", false},
        {"CREATE TRIGGER RESERVA_ORIGEN FOR RESERVA_PROVISIONAL BEFORE INSERT AS "
         "BEGIN NEW.ORIGEN = 'P'; END",
         true},
        {"ALTER TRIGGER RESERVA_ORIGEN INACTIVE", true},
        {"ALTER TRIGGER RESERVA_ORIGEN ACTIVE", true},
        {"CREATE OR ALTER TRIGGER RESERVA_ORIGEN FOR RESERVA_PROVISIONAL BEFORE INSERT AS "
         "BEGIN NEW.ORIGEN = 'W'; END",
         true},
        {"DROP TRIGGER RESERVA_ORIGEN", true},
        {"ALTER TABLE RESERVA_PROVISIONAL ADD CONSTRAINT CK_ANULADA CHECK (ANULADA IS NOT NULL)",
         true},
        {"ALTER TABLE RESERVA_PROVISIONAL DROP CONSTRAINT CK_ANULADA", true},
        {"ALTER TABLE PAIS ADD CONSTRAINT PK_PAIS PRIMARY KEY (PAIS_)", true},
        {"ALTER TABLE PAIS ADD CONSTRAINT UQ_PAIS UNIQUE (PAIS)", true},
        {"ALTER TABLE RESERVA_PROVISIONAL ADD CONSTRAINT FK_PAIS FOREIGN KEY (ID) REFERENCES PAIS",
         true},
        {"ALTER TABLE RESERVA_PROVISIONAL DROP CONSTRAINT FK_PAIS", true},
        {"ALTER TABLE PAIS DROP CONSTRAINT UQ_PAIS", true},
        {"CREATE INDEX IX_PAIS ON PAIS (PAIS)", true},
        {"ALTER INDEX IX_PAIS INACTIVE", true},
        {"DROP INDEX IX_PAIS", true},
        {"UPDATE PAIS SET PAIS = 'Francia'", false},
        {"DELETE FROM PAIS", false},
    };
    SchemaStamp before = ReadSchemaStamp(reader);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Commit(product, c.sql);
        const SchemaStamp after = ReadSchemaStamp(reader);
        EXPECT_EQ(after != before, c.moves);
        before = after;
    }
}

// A pool's saves, each timed from its start, with what it stored or the error it met.
class Saves {
  public:
    struct Save {
        std::chrono::steady_clock::time_point start;
        std::string outcome;  // ORIGEN as stored, or "error: " and the text
    };

    Saves(AttachmentPool& pool, size_t threads)
        : calls_(threads, [this, &pool](size_t) {
              const auto start = std::chrono::steady_clock::now();
              std::string outcome;
              try {
                  outcome = SaveOne(pool);
              } catch (const DbError& e) {
                  outcome = std::string("error: ") + e.what();
              }
              std::lock_guard lock(mutex_);
              saves_.push_back({start, outcome});
              return outcome;
          }) {}

    // Those begun from `since` on.
    std::vector<Save> From(std::chrono::steady_clock::time_point since) const {
        std::lock_guard lock(mutex_);
        std::vector<Save> later;
        for (const Save& save : saves_) {
            if (save.start >= since) later.push_back(save);
        }
        return later;
    }

  private:
    static std::string SaveOne(AttachmentPool& pool) {
        auto lease = pool.Acquire();
        Transaction tr(*lease);
        Query q(tr);
        q.Add("INSERT INTO RESERVA_PROVISIONAL (ID) VALUES (GEN_ID(GEN_RESERVA, 1))");
        q.Add("RETURNING ORIGEN");
        q.Execute();
        std::string origen = q.get<std::optional<std::string>>("ORIGEN").value_or("");
        tr.Commit();
        return origen;
    }

    mutable std::mutex mutex_;
    std::vector<Save> saves_;
    test::LlamadasContinuas calls_;  // last: stopped before the rest goes
};

// The product adds a trigger, then a CHECK constraint, while several threads save through
// attachments that kept their insert prepared: every save begun a while after each commit
// fires the trigger, then meets the constraint (refused, so nothing is stored).
void SavesFollowANewTriggerAndANewConstraint(const ConnectParams& params) {
    // Far beyond the pool's check period, as the service's 2 s are beyond its second.
    constexpr auto kGrace = 2s;
    auto pool = PoolOn(params, 4);
    Attachment product = Attachment::Attach(params);
    const auto start = std::chrono::steady_clock::now();
    Saves saves(*pool, 4);
    std::this_thread::sleep_for(300ms);

    struct Step {
        const char* sql;
        const char* outcome;  // of every save, or the start of its error
    };
    const Step steps[] = {
        {"CREATE TRIGGER RESERVA_ORIGEN FOR RESERVA_PROVISIONAL BEFORE INSERT AS "
         "BEGIN NEW.ORIGEN = 'P'; END",
         "P"},
        {"ALTER TABLE RESERVA_PROVISIONAL ADD CONSTRAINT CK_ANULADA CHECK (ANULADA IS NOT NULL)",
         "error: Operation violates CHECK constraint CK_ANULADA"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sql);
        Commit(product, step.sql);
        const auto committed = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kGrace + 500ms);
        const auto later = saves.From(committed + kGrace);
        ASSERT_FALSE(later.empty());
        size_t followed = 0;
        for (const auto& save : later) followed += save.outcome.starts_with(step.outcome);
        EXPECT_EQ(followed, later.size()) << later.front().outcome << "\n" << later.back().outcome;
    }
    // Honest saves before the first change were stored as ever.
    const auto first = saves.From(start);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front().outcome, "");
}

TEST(SchemaChange, SavesFollowANewTriggerAndANewConstraintWithinMoments) {
    SavesFollowANewTriggerAndANewConstraint(
        test::TestConnect(test::MakeDatabaseFromSql(kRulesSchema)));
}

// The same through the machine's server, the desktop product's own way in.
TEST(SchemaChange, SavesThroughTheServerFollowANewTriggerAndANewConstraintWithinMoments) {
    VIVI_REQUIERE_SERVIDOR_FIREBIRD();
    test::CarpetaServidorFirebird carpeta;
    SavesFollowANewTriggerAndANewConstraint(
        carpeta.CopiaPorServidor(test::MakeDatabaseFromSql(kRulesSchema), "r.fdb"));
}

}  // namespace
}  // namespace vivi::db
