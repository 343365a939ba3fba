/*
 * Tests Query on the DbTest fixture's attachment and test schema, where ITEM holds row 1 filled in
 * every column and row 2 with only its CODE set. Statements are built with chained Add calls and
 * run with Open for rows or Execute for changes. The tests cover reading fields by name without
 * regard to case, NULL through plain and optional accessors, typed parameters bound by name,
 * conversions between text, numbers and dates, and the errors these raise. As text, decimals are
 * written with a comma and dates day first.
 */
#include <string>

#include "core/db/error.h"
#include "db_fixture.h"

namespace vivi::db {
namespace {

using QueryTest = DbTest;

TEST_F(QueryTest, ReadsEachColumnTypeByName) {
    Transaction tr(attachment_);
    Query q(tr);
    // Add returns the query, so calls chain; the pieces make one statement.
    q.Add("SELECT * FROM ITEM").Add("WHERE CODE = 1");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.get<int>("code"), 1);
    EXPECT_EQ(q.FieldByName("CODE").AsString(), "1");
    EXPECT_EQ(q.get<std::string>("Name"), "Habitación doble");
    EXPECT_EQ(q.get<std::string>("FLAG"), "S  ");  // CHAR keeps its blanks
    EXPECT_EQ(q.get<int64_t>("BIG"), 9000000000);
    // 9000000000 is beyond 2147483647, the largest 32-bit int, so AsInteger throws where AsInt64
    // reads it.
    EXPECT_THROW(q.FieldByName("BIG").AsInteger(), DbError);
    EXPECT_DOUBLE_EQ(q.get<double>("PRICE"), 12.5);
    // Text forms use a decimal comma and day/month/year, as in the date and stamp below.
    EXPECT_EQ(q.FieldByName("PRICE").AsString(), "12,5");
    EXPECT_DOUBLE_EQ(q.get<double>("AMOUNT"), 1234.56);
    EXPECT_EQ(q.FieldByName("DAY_").AsDate(), EncodeDate(2024, 3, 15));
    EXPECT_EQ(q.FieldByName("DAY_").AsString(), "15/03/2024");
    // A date-time is the day plus the time as a fraction of a day, so it is compared with a
    // tolerance.
    EXPECT_NEAR(q.FieldByName("STAMP").AsDateTime(),
                EncodeDate(2024, 3, 15) + EncodeTime(13, 45, 30), 1e-9);
    EXPECT_EQ(q.FieldByName("STAMP").AsString(), "15/03/2024 13:45:30");
    EXPECT_EQ(q.get<std::string>("NOTES"), "Línea uno");
    // An unknown name throws rather than reading as empty.
    EXPECT_THROW(q.FieldByName("MISSING"), DbError);
    EXPECT_FALSE(q.Next());
    EXPECT_TRUE(q.Eof());
}

TEST_F(QueryTest, NullReadsAsEmptyThroughPlainAccessorsAndAsNulloptThroughOptional) {
    Transaction tr(attachment_);
    Query q(tr);
    q.Add("SELECT * FROM ITEM WHERE CODE = 2");
    q.Open();
    // Every listed column is NULL in row 2; plain accessors give "" and 0, while optional ones
    // give nullopt.
    for (const char* name : {"NAME", "FLAG", "BIG", "PRICE", "AMOUNT", "DAY_", "STAMP", "NOTES"}) {
        SCOPED_TRACE(name);
        Field field = q.FieldByName(name);
        EXPECT_TRUE(field.IsNull());
        EXPECT_EQ(field.AsString(), "");
        EXPECT_EQ(field.AsInt64(), 0);
        EXPECT_EQ(field.AsFloat(), 0.0);
        EXPECT_EQ(q.get<std::optional<std::string>>(name), std::nullopt);
        EXPECT_EQ(q.get<std::optional<int64_t>>(name), std::nullopt);
    }
    // CODE is set in row 2, so its optional holds the value.
    EXPECT_EQ(q.get<std::optional<int>>("CODE"), 2);
}

TEST_F(QueryTest, TypedParametersRoundTripIncludingNonAsciiTextAndLongBlobs) {
    std::string long_notes;
    // Each line carries multibyte letters plus a number, so the whole text runs to tens of
    // kilobytes.
    for (int i = 0; i < 5000; ++i) long_notes += "ñandú €" + std::to_string(i) + "\n";
    {
        Transaction tr(attachment_);
        Query q(tr);
        q.Add("INSERT INTO ITEM (CODE, NAME, BIG, PRICE, AMOUNT, DAY_, STAMP, NOTES)");
        q.Add("VALUES (:CODE, :NAME, :BIG, :PRICE, :AMOUNT, :DAY, :STAMP, :NOTES)");
        // Names bind without regard to case: "code" sets `:CODE`.
        q.SetInteger("code", 3).SetString("name", "Àçcéntös ÿ €").SetInteger("big", -5);
        q.SetFloat("price", 0.1).SetString("amount", "7.25");
        // DAY_ keeps only the date: the added 0.75 of a day is dropped, as the read at the DAY_
        // check shows.
        q.SetDate("day", EncodeDate(1999, 12, 31) + 0.75);
        q.SetDateTime("stamp", EncodeDate(2000, 2, 29) + EncodeTime(23, 59, 58, 500));
        q.SetString("notes", long_notes);
        EXPECT_EQ(q.Execute(), 1u);
        tr.Commit();
    }
    Transaction tr(attachment_);
    Query q(tr);
    // Text "3" bound to an integer column still matches row 3.
    q.Add("SELECT * FROM ITEM WHERE CODE = :CODE").SetString("CODE", "3");  // text to INTEGER
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.get<std::string>("NAME"), "Àçcéntös ÿ €");
    EXPECT_EQ(q.get<int>("BIG"), -5);
    EXPECT_DOUBLE_EQ(q.get<double>("PRICE"), 0.1);
    EXPECT_DOUBLE_EQ(q.get<double>("AMOUNT"), 7.25);
    EXPECT_EQ(q.FieldByName("DAY_").AsDateTime(), EncodeDate(1999, 12, 31));
    EXPECT_NEAR(q.FieldByName("STAMP").AsDateTime(),
                EncodeDate(2000, 2, 29) + EncodeTime(23, 59, 58, 500), 1e-9);
    EXPECT_EQ(q.get<std::string>("NOTES"), long_notes);
}

TEST_F(QueryTest, TextThatCannotBeHeldBy8BitColumnsBecomesQuestionMark) {
    Transaction tr(attachment_);
    Query q(tr);
    q.Add("INSERT INTO ITEM (CODE, NAME) VALUES (4, :N) RETURNING NAME");
    // The CJK character has no place in the column's 8-bit character set; RETURNING shows what was
    // stored.
    q.SetString("N", "a中b");
    q.Execute();
    EXPECT_EQ(q.get<std::string>("NAME"), "a?b");
}

TEST_F(QueryTest, RepeatedAndCaseInsensitiveNamesTakeOneValue) {
    Transaction tr(attachment_);
    Query q(tr);
    q.Add("SELECT COUNT(*) AS N FROM ITEM");
    // `:code` and `:CODE` are one parameter; the quoted text and the part after `--` hold none, so
    // binding "ignored" throws. With 1 bound, CODE 1 or 2 matches both rows.
    q.Add("WHERE (CODE = :code OR CODE = :CODE + 1) AND ':code' = ':code' -- :ignored");
    q.SetInteger("Code", 1);
    q.Open();
    EXPECT_EQ(q.get<int>("N"), 2);
    EXPECT_THROW(q.SetInteger("ignored", 1), DbError);
    // With 2 bound, CODE 2 or 3 matches only row 2.
    q.SetInteger("CODE", 2);  // same prepared statement, new value
    q.Open();
    EXPECT_EQ(q.get<int>("N"), 1);
}

TEST_F(QueryTest, UnsetParameterIsNullAndNullCanBeSetExplicitly) {
    Transaction tr(attachment_);
    Query q(tr);
    // `:NAME` is never set, so NAME becomes NULL.
    q.Add("UPDATE ITEM SET NAME = :NAME WHERE CODE = :CODE");
    q.SetInteger("CODE", 1);
    EXPECT_EQ(q.Execute(), 1u);
    // Clear empties the statement text so that a new one can be added; the same transaction sees
    // its own uncommitted update.
    q.Clear();
    q.Add("SELECT NAME FROM ITEM WHERE CODE = 1");
    q.Open();
    EXPECT_TRUE(q.FieldByName("NAME").IsNull());
    q.Clear();
    q.Add("UPDATE ITEM SET PRICE = :P WHERE CODE = 1").SetNull("P");
    EXPECT_EQ(q.Execute(), 1u);
}

TEST_F(QueryTest, RowsAffectedAndIterationOverSeveralRows) {
    Transaction tr(attachment_);
    Query q(tr);
    q.Add("UPDATE ITEM SET PRICE = 1");
    // ITEM holds two rows, so both are updated.
    EXPECT_EQ(q.Execute(), 2u);
    EXPECT_EQ(q.RowsAffected(), 2u);
    q.Clear();
    q.Add("SELECT CODE FROM ITEM ORDER BY CODE");
    std::vector<int> codes;
    for (q.Open(); !q.Eof(); q.Next()) codes.push_back(q.get<int>("CODE"));
    EXPECT_EQ(codes, (std::vector<int>{1, 2}));
    q.Clear();
    q.Add("SELECT CODE FROM ITEM WHERE CODE < 0");
    q.Open();
    EXPECT_TRUE(q.Eof());
    // At Eof there is no current row, so reading a field throws.
    EXPECT_THROW(q.FieldByName("CODE"), DbError);
}

TEST_F(QueryTest, TextConvertsToNumbersAndDatesOrFails) {
    Transaction tr(attachment_);
    Query q(tr);
    // ' 42 ' has blanks around it, '3,5' uses a decimal comma, and '5/6/2024' is read day first,
    // as 5 June.
    q.Add("SELECT ' 42 ' AS I, '3,5' AS F, '2024-01-02' AS D, '5/6/2024' AS E, 'x' AS BAD");
    q.Add("FROM RDB$DATABASE");
    q.Open();
    EXPECT_EQ(q.get<int>("I"), 42);
    EXPECT_DOUBLE_EQ(q.get<double>("F"), 3.5);
    EXPECT_EQ(q.FieldByName("D").AsDate(), EncodeDate(2024, 1, 2));
    EXPECT_EQ(q.FieldByName("E").AsDate(), EncodeDate(2024, 6, 5));
    EXPECT_THROW(q.get<int>("BAD"), DbError);
    EXPECT_THROW(q.get<double>("BAD"), DbError);
    EXPECT_THROW(q.FieldByName("BAD").AsDateTime(), DbError);
}

TEST_F(QueryTest, SqlErrorCarriesFirebirdCodeAndMessage) {
    Transaction tr(attachment_);
    Query q(tr);
    q.Add("INSERT INTO ITEM (CODE) VALUES (1)");
    try {
        q.Execute();
        FAIL() << "duplicate key accepted";
    } catch (const DbError& e) {
        // Row 1 already exists, so the insert breaks the primary key, and the error carries the
        // engine's code and its message.
        EXPECT_EQ(e.code(), kUniqueKey);
        EXPECT_NE(std::string(e.what()).find("PRIMARY"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace vivi::db
