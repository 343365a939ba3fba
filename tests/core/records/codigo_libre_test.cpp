/*
 * Tests InsertarConCodigoLibre together with PrimerCodigoLibreDesde, which draw the first free
 * code from a starting value and insert it, drawing again when the insert meets a key held by
 * another attachment. Two attachments to one database stand for the service and the desktop
 * product; rows the desktop has not committed are invisible to the service's draw but still block
 * its insert. The tests count draws, check that other errors are not retried and that the retries
 * are bounded, and check how db::ClaveOcupada classifies each engine error.
 */
#include "core/records/codigo_libre.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/db/attachment.h"
#include "core/db/error.h"
#include "core/db/error_pasajero.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/records/objeto_vestora.h"
#include "support/test_db.h"

namespace vivi::test {
namespace {

// Codes 1, 2 and 5 committed; a second attachment stands for the desktop product.
constexpr const char* kEsquema = R"(
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(10) NOT NULL);
INSERT INTO T (ID, NOMBRE) VALUES (1, 'uno');
INSERT INTO T (ID, NOMBRE) VALUES (2, 'dos');
INSERT INTO T (ID, NOMBRE) VALUES (5, 'cinco');
)";

// With a null nombre, :NOMBRE is never set, which makes an insert fail for a reason other than a
// held key.
void Insertar(db::Transaction& tx, int id, const char* nombre = "nuevo") {
    db::Query q(tx);
    q.Add("INSERT INTO T (ID, NOMBRE) VALUES (:ID, :NOMBRE)");
    q.SetInteger("ID", id);
    if (nombre) q.SetString("NOMBRE", nombre);
    q.Execute();
}

class CodigoLibreTest : public testing::Test {
  protected:
    // Both attachments connect to the same fresh database, so each transaction sees only committed
    // rows of the other.
    CodigoLibreTest()
        : bd_(TestConnect(MakeDatabaseFromSql(kEsquema))),
          servicio_(db::Attachment::Attach(bd_)),
          escritorio_(db::Attachment::Attach(bd_)) {}

    // The service's draw: the first free code from `desde` up, in its own transaction.
    int PrimerLibre(db::Transaction& tx, int desde) {
        // Counts draws, so the tests can tell how many codes were tried.
        ++sorteos_;
        db::Query q(tx);
        // The ordered IDs from `desde` up let PrimerCodigoLibreDesde find the first gap.
        q.Add("SELECT ID FROM T WHERE ID >= :DESDE ORDER BY ID");
        return PrimerCodigoLibreDesde(q, "ID", desde);
    }
    int InsertarNuevo(db::Transaction& tx, const char* nombre = "nuevo") {
        // Each retry draws again from a higher starting code, using the same transaction.
        return InsertarConCodigoLibre([&](int desde) { return PrimerLibre(tx, desde); },
                                      [&](int codigo) { Insertar(tx, codigo, nombre); });
    }
    // Reads in a new service transaction, so only committed rows appear, each as its ID followed
    // by its name and a space.
    std::string Filas() {
        db::Transaction tx(servicio_);
        db::Query q(tx);
        q.Add("SELECT ID, NOMBRE FROM T ORDER BY ID");
        std::string filas;
        for (q.Open(); !q.Eof(); q.Next()) {
            filas += std::to_string(q.get<int>("ID")) + q.get<std::string>("NOMBRE") + " ";
        }
        return filas;
    }

    db::ConnectParams bd_;
    db::Attachment servicio_;
    db::Attachment escritorio_;
    int sorteos_ = 0;
};

TEST_F(CodigoLibreTest, CodesTheDesktopHoldsUncommittedAreLeftToIt) {
    db::Transaction escritorio(escritorio_);
    Insertar(escritorio, 3, "esc3");
    Insertar(escritorio, 4, "esc4");

    db::Transaction tx(servicio_);
    // Trace: the draw gives 3, which the desktop holds, so the insert fails; the next draw gives
    // 4, which fails too; then, with 5 taken, the draw gives 6.
    EXPECT_EQ(InsertarNuevo(tx), 6);
    // The failed inserts took nothing with them: the transaction goes on and stores a
    // second row beside the first.
    EXPECT_EQ(InsertarNuevo(tx), 7);
    tx.Commit();
    escritorio.Commit();
    // Both uncommitted desktop rows survive their commit beside the service's rows.
    EXPECT_EQ(Filas(), "1uno 2dos 3esc3 4esc4 5cinco 6nuevo 7nuevo ");

    // Once the desktop has let go, the first gap is taken again.
    db::Transaction borrado(servicio_);
    db::Query q(borrado);
    // The deletion is committed in its own transaction before the next draw.
    q.Add("DELETE FROM T WHERE ID = 4").Execute();
    borrado.Commit();
    db::Transaction otra(servicio_);
    // With 4 free and visible as free, the draw from 1 stops there.
    EXPECT_EQ(InsertarNuevo(otra), 4);
    otra.Commit();
}

TEST_F(CodigoLibreTest, ACodeCommittedSinceTheDrawIsPassedOverToo) {
    db::Transaction tx(servicio_);
    const int codigo = InsertarConCodigoLibre(
        [&](int desde) {
            const int libre = PrimerLibre(tx, desde);
            // Only on the first draw does the desktop commit the drawn code, so the retry passes
            // over it and gets 4.
            if (sorteos_ == 1) {  // another program takes it between the draw and the insert
                db::Transaction escritorio(escritorio_);
                Insertar(escritorio, libre, "esc");
                escritorio.Commit();
            }
            return libre;
        },
        [&](int libre) { Insertar(tx, libre); });
    tx.Commit();
    EXPECT_EQ(codigo, 4);
    EXPECT_EQ(Filas(), "1uno 2dos 3esc 4nuevo 5cinco ");
}

TEST_F(CodigoLibreTest, TriesABoundedNumberOfCodesThenFailsAsTheInsertDid) {
    db::Transaction escritorio(escritorio_);
    // Holds every code from 3 up to beyond the retry limit except 5, which is already committed,
    // so every drawn code is blocked.
    for (int id = 3; id < 3 + kIntentosCodigoLibre + 5; ++id) {
        if (id != 5) Insertar(escritorio, id, "esc");
    }
    db::Transaction tx(servicio_);
    try {
        InsertarNuevo(tx);
        FAIL() << "stored";
    } catch (const db::DbError& e) {
        // After the last try, the held-key error of the last insert is what reaches the caller.
        EXPECT_TRUE(db::ClaveOcupada(e)) << e.what();
    }
    EXPECT_EQ(sorteos_, kIntentosCodigoLibre);
    // The failed inserts stored nothing, so committing here leaves only the original rows.
    tx.Commit();
    escritorio.Rollback();
    EXPECT_EQ(Filas(), "1uno 2dos 5cinco ");
}

TEST_F(CodigoLibreTest, AFailureOfAnotherKindIsNotRetried) {
    db::Transaction escritorio(escritorio_);
    Insertar(escritorio, 3, "esc");
    db::Transaction tx(servicio_);
    // On the held code too, the engine reports the bad value first: no other code is tried.
    for (const char* nombre : {static_cast<const char*>(nullptr), "demasiado largo"}) {
        sorteos_ = 0;
        EXPECT_THROW(InsertarNuevo(tx, nombre), db::DbError);
        EXPECT_EQ(sorteos_, 1);
    }
    tx.Commit();
    escritorio.Rollback();
    EXPECT_EQ(Filas(), "1uno 2dos 5cinco ");
}

// What the engine answers an insert, held key or not.
struct CasoInsercion {
    // Used as the test name.
    const char* nombre;
    // Runs in the desktop's transaction before the service inserts `codigo`.
    std::function<void(db::Transaction& escritorio)> antes;
    int codigo;
    const char* nombre_insertado;
    // Whether db::ClaveOcupada should call the error a held key.
    bool ocupada;
};

// Makes gtest print a case by its name.
void PrintTo(const CasoInsercion& c, std::ostream* os) { *os << c.nombre; }

class ErroresDeInsercion : public CodigoLibreTest,
                           public testing::WithParamInterface<CasoInsercion> {};

TEST_P(ErroresDeInsercion, HeldKeysAreToldFromOtherFailures) {
    const CasoInsercion& c = GetParam();
    db::Transaction escritorio(escritorio_);
    // The desktop's change is made before the service's transaction starts.
    c.antes(escritorio);
    db::Transaction tx(servicio_);
    try {
        Insertar(tx, c.codigo, c.nombre_insertado);
        FAIL() << "stored";
    } catch (const db::DbError& e) {
        EXPECT_EQ(db::ClaveOcupada(e), c.ocupada) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ErroresDeInsercion,
    testing::Values(
        CasoInsercion{"InsertedUncommitted",
                      [](db::Transaction& e) { Insertar(e, 3, "esc"); }, 3, "x", true},
        CasoInsercion{"CommittedBefore",
                      [](db::Transaction& e) {
                          Insertar(e, 3, "esc");
                          e.Commit();
                      },
                      3, "x", true},
        // A row renumbered to the code, not committed.
        CasoInsercion{"MovedOntoItUncommitted",
                      [](db::Transaction& e) {
                          db::Query q(e);
                          // Row 5 is renumbered to 3 without a commit, so code 3 is held by an
                          // update, not an insert.
                          q.Add("UPDATE T SET ID = 3 WHERE ID = 5").Execute();
                      },
                      3, "x", true},
        // Its row deleted, not committed: the delete may still be undone.
        CasoInsercion{"DeletedUncommitted",
                      [](db::Transaction& e) {
                          db::Query q(e);
                          // Inserting 5 still counts as a held key while the delete can be rolled
                          // back.
                          q.Add("DELETE FROM T WHERE ID = 5").Execute();
                      },
                      5, "x", true},
        CasoInsercion{"NullInANotNullColumn", [](db::Transaction&) {}, 3, nullptr, false},
        CasoInsercion{"ValueTooLong", [](db::Transaction&) {}, 3, "demasiado largo", false}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace vivi::test
