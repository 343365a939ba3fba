/*
 * Runs SQL scripts through RunScript on a fresh database in a temporary folder and checks the
 * outcome with a Transaction and Query: statements run in order, procedure bodies survive SET
 * TERM, and a failure is reported.
 */
#include "core/db/script.h"

#include "core/db/error.h"
#include "db_fixture.h"
#include "support/temp_dir.h"

namespace vivi::db {
namespace {

TEST(Script, RunsStatementsInOrderWithProceduresAndLaterUseOfEarlierTables) {
    test::TempDir dir;
    auto attachment = Attachment::Create(test::TestConnect(dir.path() / "s.fdb"));
    // The INSERT needs the table just created, and the DEFAULT holds a semicolon inside a literal.
    // While SET TERM makes ^ the terminator, the semicolons inside the procedure body do not end
    // statements.
    RunScript(attachment, R"(
        /* A table; then rows that need it committed. */
        CREATE TABLE CONFIG (SECTION VARCHAR(150) NOT NULL, VAL VARCHAR(50) DEFAULT 'a;b');
        INSERT INTO CONFIG (SECTION) VALUES ('Año');
        SET TERM ^ ;
        CREATE PROCEDURE COUNT_CONFIG RETURNS (N INTEGER) AS
        BEGIN
          SELECT COUNT(*) FROM CONFIG INTO :N;
          SUSPEND;
        END^
        SET TERM ; ^
        COMMIT;
    )");
    Transaction tr(attachment);
    Query q(tr);
    q.Add("SELECT N, (SELECT SECTION FROM CONFIG) AS S, (SELECT VAL FROM CONFIG) AS V");
    q.Add("FROM COUNT_CONFIG");
    q.Open();
    EXPECT_EQ(q.get<int>("N"), 1);
    EXPECT_EQ(q.get<std::string>("S"), "Año");
    EXPECT_EQ(q.get<std::string>("V"), "a;b");
}

TEST(Script, FailureNamesTheStatementAndKeepsWhatRanBefore) {
    test::TempDir dir;
    auto attachment = Attachment::Create(test::TestConnect(dir.path() / "s.fdb"));
    try {
        RunScript(attachment, "CREATE TABLE A (X INTEGER);\nCREATE TABLE A (Y INTEGER);");
        FAIL() << "duplicate table accepted";
    } catch (const DbError& e) {
        EXPECT_NE(e.code(), 0);
        EXPECT_NE(std::string(e.what()).find("CREATE TABLE A (Y INTEGER)"), std::string::npos);
    }
    Transaction tr(attachment);
    Query q(tr);
    q.Add("SELECT COUNT(*) AS N FROM A");
    q.Open();
    // A count of 0 rather than an error shows the first CREATE TABLE stayed in place after the
    // second one failed.
    EXPECT_EQ(q.get<int>("N"), 0);
}

}  // namespace
}  // namespace vivi::db
