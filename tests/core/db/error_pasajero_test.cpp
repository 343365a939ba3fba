/*
 * Tests the two ways errors are sorted. ErrorPasajero is checked against errors the real engine
 * raises on a fresh database in a temporary folder; each case runs a step that must throw DbError
 * and states whether the error is transient. FalloDeLaBase is checked against DbErrors built
 * directly from lists of status codes, with no engine involved.
 */
#include "core/db/error_pasajero.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/db/error.h"
#include "db_fixture.h"
#include "support/temp_dir.h"

namespace vivi::db {
namespace {

// Errors the real engine raises, each with whether a later try may not meet it.
struct CasoError {
    const char* nombre;
    std::function<void(Attachment&, const std::filesystem::path& carpeta)> provocar;
    bool pasajero;
};

// gtest uses PrintTo to show the case's name in failure messages instead of the struct's bytes.
void PrintTo(const CasoError& c, std::ostream* os) { *os << c.nombre; }

class ErroresReales : public testing::TestWithParam<CasoError> {};

TEST_P(ErroresReales, AreTransientOnlyWhenALaterTryMayNotMeetThem) {
    test::TempDir dir;
    // Each case creates its own database file, so no state carries over from one case to the next.
    auto att = Attachment::Create(test::TestConnect(dir.path() / "e.fdb"));
    {
        Transaction tx(att);
        Query q(tx);
        q.Add("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)").Execute();
        tx.Commit();
    }
    {
        Transaction tx(att);
        Query q(tx);
        // Row 1 with V = 0 is what the LockConflict and DuplicateKey cases act on.
        q.Add("INSERT INTO T (ID, V) VALUES (1, 0)").Execute();
        tx.Commit();
    }
    try {
        GetParam().provocar(att, dir.path());
        // Reached only when the step returns without throwing, and then the case fails.
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(ErrorPasajero(e), GetParam().pasajero) << e.what();
    }
}

void Actualizar(Transaction& tx) {
    Query q(tx);
    q.Add("UPDATE T SET V = V + 1 WHERE ID = 1").Execute();
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ErroresReales,
    testing::Values(
        // The file moved away, as a push that opens it then meets it.
        CasoError{"FileMissing",
                  [](Attachment&, const std::filesystem::path& carpeta) {
                      // Nothing ever created movida.fdb in the folder, so the attach fails.
                      Attachment::Attach(test::TestConnect(carpeta / "movida.fdb"));
                  },
                  true},
        // Another transaction holds the row (no wait).
        CasoError{"LockConflict",
                  [](Attachment& att, const std::filesystem::path&) {
                      // primera keeps its update open until the lambda returns, so row 1 is still
                      // locked when segunda tries to update it.
                      Transaction primera(att);
                      Actualizar(primera);
                      // A second attachment with the same parameters, so the conflict is between
                      // two connections.
                      auto otra = Attachment::Attach(att.params());
                      Transaction segunda(otra);
                      Actualizar(segunda);
                  },
                  true},
        CasoError{"UnknownTable",
                  [](Attachment& att, const std::filesystem::path&) {
                      Transaction tx(att);
                      Query q(tx);
                      q.Add("SELECT * FROM NO_EXISTE").Open();
                  },
                  false},
        CasoError{"DuplicateKey",
                  [](Attachment& att, const std::filesystem::path&) {
                      Transaction tx(att);
                      Query q(tx);
                      // ID 1 was inserted during setup, so the primary key rejects this insert.
                      q.Add("INSERT INTO T (ID, V) VALUES (1, 1)").Execute();
                  },
                  false}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The database's own failures, as the engine reports them (the first code, then the
// details further down), against the failures that are not the database's.
struct CasoFallo {
    const char* nombre;
    std::vector<long> codigos;
    bool deLaBase;
};

void PrintTo(const CasoFallo& c, std::ostream* os) { *os << c.nombre; }

class FallosDeLaBase : public testing::TestWithParam<CasoFallo> {};

TEST_P(FallosDeLaBase, AreTheDatabasesOwnWhateverCodeComesFirst) {
    const CasoFallo& c = GetParam();
    // Only the code list can decide the result, because the name goes in as the message.
    EXPECT_EQ(FalloDeLaBase(DbError(c.nombre, c.codigos)), c.deLaBase);
}

// The lambda turns each case's name into its test name, so names must stay unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Codigos, FallosDeLaBase,
    testing::Values(
        // I/O error during "write" ... Error while trying to write ... No space left.
        CasoFallo{"DiskFull", {335544344, 335544737}, true},
        CasoFallo{"WriteErrorAlone", {335544737}, true},
        CasoFallo{"ReadError", {335544344, 335544736}, true},
        CasoFallo{"FileMissingOnOpen", {335544344, 335544734}, true},
        CasoFallo{"CannotCreateFile", {335544733}, true},
        CasoFallo{"CannotAccessFile", {335544739}, true},
        CasoFallo{"NoTemporarySpace", {335544985}, true},
        CasoFallo{"SortFilesFailed", {335544675, 335544344}, true},
        CasoFallo{"LockFilesOutOfReach", {335544992}, true},
        CasoFallo{"PageChecksum", {335544405}, true},
        CasoFallo{"PageOfWrongType", {335544650}, true},
        CasoFallo{"DatabaseCorrupt", {335544335}, true},
        CasoFallo{"ConsistencyCheck", {335544333}, true},
        CasoFallo{"NetworkUnreachable", {335544721, 335544722}, false},
        CasoFallo{"ConnectionLost", {335544648}, false},
        CasoFallo{"ShutDown", {335544528}, false},
        CasoFallo{"LockConflict", {335544336, 335544345}, false},
        CasoFallo{"UniqueKey", {335544665}, false},
        CasoFallo{"LoginRefused", {335544472}, false},
        CasoFallo{"Unavailable", {335544375}, false},
        CasoFallo{"OurOwnConversion", {0}, false}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace vivi::db
