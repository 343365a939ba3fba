/*
 * Tests the two season records on the sample hotel database. TTemporadaVestora looks up a day's
 * season in the TEMP table, by year and day, in the column for the month. TTipoTemporada loads,
 * inserts, modifies and deletes a season type and finds its first free code. The fixture points
 * both records at one query, and each lookup must leave that query closed so the other record can
 * use it. Failed writes go to the recording logger.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/records/temporadas.h"
#include "support/product_db.h"
#include "support/recording_logger.h"
#include "support/test_db.h"

namespace vivi::test {
namespace {

// The sample hotel, on one query shared by both season records as the occupancy board
// shares it.
class SeasonTest : public testing::Test {
  protected:
    // Both records are given the same query and no query of their own.
    SeasonTest()
        : attachment_(db::Attachment::Attach(TestConnect(SampleHotelDb()))),
          transaction_(attachment_),
          query_(transaction_) {
        temporada_.Query = &query_;
        tipo_.Query = &query_;
    }
    void Exec(const std::string& sql) {
        db::Query q(transaction_);
        q.Add(sql);
        q.Execute();
    }

    // Members are built in declaration order: the logger exists before the records that take its
    // address, and the attachment exists before the transaction and the query.
    RecordingLogger log_;
    db::Attachment attachment_;
    db::Transaction transaction_;
    db::Query query_;
    TTemporadaVestora temporada_{&log_};
    TTipoTemporada tipo_{&log_};
};

struct DayCase {
    int year, month, day;
    int season;
};

class SeasonOfDayTest : public SeasonTest, public testing::WithParamInterface<DayCase> {};

TEST_P(SeasonOfDayTest, ReadsTheMonthColumnOfTheDay) {
    // Only FEBRERO is set on this 2028 row, so in 2028 every other month reads as NULL.
    Exec("INSERT INTO TEMP (ANO, DIA, FEBRERO) VALUES (2028, 29, 2)");
    const DayCase& c = GetParam();
    EXPECT_EQ(temporada_.TemporadaDelDia(EncodeDate(c.year, c.month, c.day)), c.season);
    // The lookup closes the shared query after reading.
    EXPECT_FALSE(query_.active());
}

INSTANTIATE_TEST_SUITE_P(Calendar, SeasonOfDayTest,
                         testing::Values(DayCase{2026, 3, 15, 1}, DayCase{2026, 5, 11, 2},
                                         DayCase{2026, 7, 31, 3}, DayCase{2026, 12, 23, 1},
                                         DayCase{2026, 12, 24, 3},
                                         DayCase{2028, 2, 29, 2},   // leap day row
                                         DayCase{2028, 3, 29, 0},   // NULL month value
                                         DayCase{2025, 6, 1, 0}));  // year without rows

// Cargar returns 0 for a missing key and leaves the fields as they were, here at their defaults.
TEST_F(SeasonTest, LoadingAMissingTypeKeepsTheLastColour) {
    tipo_.temporada_ = 99;
    EXPECT_EQ(tipo_.Cargar(), 0);
    EXPECT_EQ(tipo_.color, TTipoTemporada::kColorDefecto);
    EXPECT_FALSE(tipo_.Cargado);

    tipo_.temporada_ = 3;
    EXPECT_EQ(tipo_.Cargar(), 1);
    EXPECT_EQ(tipo_.color, 255);
    EXPECT_EQ(tipo_.temporada, "Temporada alta – verano y Navidad");
    EXPECT_TRUE(tipo_.Cargado);

    // A failed load after a successful one also keeps the earlier colour and name.
    tipo_.temporada_ = 99;
    EXPECT_EQ(tipo_.Cargar(), 0);
    EXPECT_EQ(tipo_.color, 255);
    EXPECT_EQ(tipo_.temporada, "Temporada alta – verano y Navidad");
}

// In the sample data, early July days are in season 3, so each loads the type whose colour is 255.
TEST_F(SeasonTest, BoardUsesBothRecordsAlternatelyOnOneQuery) {
    for (int day = 1; day <= 3; ++day) {
        tipo_.temporada_ =
            static_cast<std::int16_t>(temporada_.TemporadaDelDia(EncodeDate(2026, 7, day)));
        ASSERT_EQ(tipo_.Cargar(), 1);
        EXPECT_EQ(tipo_.color, 255);
    }
    temporada_.temporada_ = 2;
    EXPECT_EQ(temporada_.Cargar(), 1);
    EXPECT_EQ(temporada_.temporada, "Temporada media");
}

// Eliminar resets the object to a new, empty record: key 0, empty name and the default colour.
TEST_F(SeasonTest, InsertModifyDeleteOfAType) {
    tipo_.temporada_ = 4;
    tipo_.temporada = "Puente";
    tipo_.color = 12345;
    EXPECT_EQ(tipo_.Insertar(), 1);
    EXPECT_TRUE(tipo_.Existe());
    tipo_.color = 54321;
    EXPECT_EQ(tipo_.Modificar(), 1);

    // Built with no logger; it only reads.
    TTipoTemporada other;
    other.Query = &query_;
    other.temporada_ = 4;
    ASSERT_EQ(other.Cargar(), 1);
    EXPECT_EQ(other.color, 54321);

    EXPECT_EQ(tipo_.Eliminar(), 1);
    EXPECT_EQ(tipo_.temporada_, 0);
    EXPECT_EQ(tipo_.temporada, "");
    EXPECT_EQ(tipo_.color, TTipoTemporada::kColorDefecto);
    EXPECT_TRUE(tipo_.Nuevo);
    other.temporada_ = 4;
    EXPECT_FALSE(other.Existe());
    // Successful writes log nothing.
    EXPECT_TRUE(log_.service().empty());
}

TEST_F(SeasonTest, FailedWriteIsLoggedAndGivesZero) {
    tipo_.temporada_ = 1;  // already there
    tipo_.temporada = "Otra";
    // The duplicate key makes the insert fail; the failure is logged at level 2 instead of being
    // thrown.
    EXPECT_EQ(tipo_.Insertar(), 0);
    const auto lines = log_.service();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].nivel, 2);
    EXPECT_EQ(lines[0].texto.rfind("Se ha producido una excepción: ", 0), 0u);
}

// First free codes over a table of the caller's codes.
struct FreeCodeCase {
    const char* name;
    std::vector<int> codes;
    int expected;
};

class FirstFreeCodeTest : public testing::TestWithParam<FreeCodeCase> {};

// Zero and negative codes are ignored; the answer is the smallest positive code missing from the
// table.
TEST_P(FirstFreeCodeTest, IsTheSmallestPositiveCodeNotHeld) {
    // A database with only the TEMPORADA table, filled per case.
    auto attachment = db::Attachment::Attach(TestConnect(MakeDatabaseFromSql(
        "CREATE TABLE TEMPORADA (TEMPORADA_ INTEGER NOT NULL PRIMARY KEY, TEMPORADA "
        "VARCHAR(100), COLOR INTEGER);")));
    db::Transaction transaction(attachment);
    db::Query query(transaction);
    for (int code : GetParam().codes) {
        db::Query insert(transaction);
        insert.Add("INSERT INTO TEMPORADA (TEMPORADA_) VALUES (:C)").SetInteger("C", code);
        insert.Execute();
    }
    TTipoTemporada tipo;
    tipo.Query = &query;
    // The code found is also set as the record's key, marked as new and not loaded.
    EXPECT_EQ(tipo.PrimerCodigoLibre(), GetParam().expected);
    EXPECT_EQ(tipo.temporada_, GetParam().expected);
    EXPECT_TRUE(tipo.Nuevo);
    EXPECT_FALSE(tipo.Cargado);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FirstFreeCodeTest,
    testing::Values(FreeCodeCase{"Gap", {1, 2, 4}, 3}, FreeCodeCase{"NoGap", {1, 2, 3}, 4},
                    FreeCodeCase{"Empty", {}, 1}, FreeCodeCase{"StartsAtTwo", {2, 3}, 1},
                    FreeCodeCase{"WithZero", {0, 1, 2}, 3}, FreeCodeCase{"OnlyZero", {0}, 1},
                    FreeCodeCase{"WithNegatives", {-5, -1, 1, 3}, 2},
                    FreeCodeCase{"NegativesAndZeroOnly", {-2, 0}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vivi::test
