/*
 * Table-driven checks of ParseNamedParams, which turns each :name into ? and lists the names, and
 * of SplitScript, which cuts a script into statements. Both must ignore colons and terminators
 * inside literals, quoted identifiers and comments.
 */
#include "core/db/sql_text.h"

#include <gtest/gtest.h>

namespace vivi::db {
namespace {

struct NamedCase {
    const char* name;
    const char* sql;
    const char* expected_sql;
    std::vector<std::string> names;
};

// Makes gtest print a failing case by its name instead of its bytes.
void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

class NamedParams : public testing::TestWithParam<NamedCase> {};

TEST_P(NamedParams, RewritesNamesOutsideLiteralsAndComments) {
    NamedSql parsed = ParseNamedParams(GetParam().sql);
    EXPECT_EQ(parsed.sql, GetParam().expected_sql);
    // Names come back upper-cased and in order of appearance, one entry per use, so a repeated
    // name appears twice.
    EXPECT_EQ(parsed.names, GetParam().names);
}

// A colon followed by a digit is not a parameter and stays as written, and an unclosed literal
// leaves the rest of the text unchanged. The final lambda makes each case's name its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamedParams,
    testing::Values(NamedCase{"Plain",
                              "SELECT * FROM T WHERE A = :a AND B = :Code_1",
                              "SELECT * FROM T WHERE A = ? AND B = ?",
                              {"A", "CODE_1"}},
                    NamedCase{"RepeatedAnyCase",
                              "WHERE :d BETWEEN X AND :D",
                              "WHERE ? BETWEEN X AND ?",
                              {"D", "D"}},
                    NamedCase{"ColonInStringLiteral",
                              "SELECT ':no', 'it''s :no' FROM T WHERE A=:yes",
                              "SELECT ':no', 'it''s :no' FROM T WHERE A=?",
                              {"YES"}},
                    NamedCase{"QuotedIdentifierAndComments",
                              "SELECT \"A:B\" FROM T -- :no\nWHERE A = :x /* :no */",
                              "SELECT \"A:B\" FROM T -- :no\nWHERE A = ? /* :no */",
                              {"X"}},
                    NamedCase{"AlternativeQuoting",
                              "SELECT q'{:no}' FROM T WHERE A = :X",
                              "SELECT q'{:no}' FROM T WHERE A = ?",
                              {"X"}},
                    NamedCase{"TimeLiteralAndNumberAfterColon",
                              "SELECT '12:30' FROM T WHERE A = :1",
                              "SELECT '12:30' FROM T WHERE A = :1",
                              {}},
                    NamedCase{"UnclosedLiteral", "SELECT 'open :no", "SELECT 'open :no", {}}),
    [](const testing::TestParamInfo<NamedCase>& info) { return std::string(info.param.name); });

TEST(SplitScript, SplitsOnTerminatorsOutsideLiteralsAndDropsIsqlCommands) {
    const char* script =
        "SET SQL DIALECT 3;\n"
        "/* header; with a semicolon */\n"
        "CREATE TABLE A (X VARCHAR(10) DEFAULT ';');\n"
        "-- only a comment;\n"
        ";\n"
        "COMMIT WORK;\n"
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE P AS BEGIN EXIT; END^\n"
        "SET TERM ; ^\n"
        "INSERT INTO A VALUES ('x;y')";
    // Each statement comes back trimmed and without its terminator, and a block comment before a
    // statement stays with it. The comment-only piece, the empty statement, SET SQL DIALECT,
    // COMMIT WORK and both SET TERM lines are dropped, and the last statement needs no terminator.
    std::vector<std::string> expected = {
        "/* header; with a semicolon */\nCREATE TABLE A (X VARCHAR(10) DEFAULT ';')",
        "CREATE PROCEDURE P AS BEGIN EXIT; END",
        "INSERT INTO A VALUES ('x;y')",
    };
    EXPECT_EQ(SplitScript(script), expected);
}

}  // namespace
}  // namespace vivi::db
