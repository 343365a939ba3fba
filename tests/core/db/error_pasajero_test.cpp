#include "core/db/error_pasajero.h"

#include <functional>
#include <ostream>
#include <string>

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

void PrintTo(const CasoError& c, std::ostream* os) { *os << c.nombre; }

class ErroresReales : public testing::TestWithParam<CasoError> {};

TEST_P(ErroresReales, AreTransientOnlyWhenALaterTryMayNotMeetThem) {
    test::TempDir dir;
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
        q.Add("INSERT INTO T (ID, V) VALUES (1, 0)").Execute();
        tx.Commit();
    }
    try {
        GetParam().provocar(att, dir.path());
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
                      Attachment::Attach(test::TestConnect(carpeta / "movida.fdb"));
                  },
                  true},
        // Another transaction holds the row (no wait).
        CasoError{"LockConflict",
                  [](Attachment& att, const std::filesystem::path&) {
                      Transaction primera(att);
                      Actualizar(primera);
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
                      q.Add("INSERT INTO T (ID, V) VALUES (1, 1)").Execute();
                  },
                  false}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace vivi::db
