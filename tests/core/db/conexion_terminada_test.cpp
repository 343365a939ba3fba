// An attachment that the server ended (an administrator's DELETE FROM MON$ATTACHMENTS) or
// that gets no answer: no request waits on it, every request after the error that ended
// it fails at once with that error without reaching the server, and the pools drop it
// without a ping or a detach, checking their idle ones before they lend them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "core/db/error.h"
#include "core/db/pool.h"
#include "db_fixture.h"
#include "support/servidor_privado.h"

namespace vivi::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

class ConexionTerminada : public testing::Test {
  protected:
    void SetUp() override {
        VIVI_REQUIERE_SERVIDOR_PRIVADO();
        for (const char* nombre : {"uno.fdb", "otra.fdb"}) {
            fs::copy_file(test::MakeDatabaseFromSql(kTestSchema), servidor_.Datos() / nombre);
        }
        servidor_.Arrancar();
    }
    void TearDown() override { servidor_.Continuar(); }

    ConnectParams Params(const char* nombre = "uno.fdb") const {
        ConnectParams p = test::TestConnect(servidor_.Datos() / nombre);
        p.database = servidor_.Host() + ":" + p.database;
        p.password = "qeltravin";
        return p;
    }
    // What the administrator runs, as SYSDBA through the server.
    void Terminar(const char* nombre = "uno.fdb") const {
        auto bd = Attachment::Attach(Params(nombre));
        Transaction tx(bd);
        Query q(tx);
        q.Add("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        q.Execute();
        tx.Commit();
    }
    // Runs `pasos` while the server is frozen; fails when they are not done within the
    // limit (the server then goes on, so that they end).
    testing::AssertionResult SinElServidor(const std::function<void()>& pasos,
                                           std::chrono::milliseconds limite = 2s) {
        servidor_.Congelar();
        auto hecho = std::async(std::launch::async, pasos);
        const bool aTiempo = hecho.wait_for(limite) == std::future_status::ready;
        servidor_.Continuar();
        hecho.get();
        if (aTiempo) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "waited on the server";
    }

    test::ServidorFirebirdPrivado servidor_;
};

int64_t Conexion(Attachment& bd) {
    Transaction tx(bd);
    Query q(tx);
    q.Add("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    q.Open();
    return q.FieldByIndex(0).AsInt64();
}

void Leer(Transaction& tx) {
    Query q(tx);
    q.Add("SELECT COUNT(*) FROM ITEM");
    q.Open();
}

// The message of the DbError that `paso` throws ("" when it throws none).
std::string Error(const std::function<void()>& paso) {
    try {
        paso();
    } catch (const DbError& e) {
        return e.what();
    }
    return "";
}

// Whichever request first meets the ended attachment, its error ends it: the rollback of
// the open transaction, a new statement, a commit, a ping and the detach then fail at once
// with that error, with the server frozen.
TEST_F(ConexionTerminada, EveryRequestAfterTheErrorFailsAtOnceWithTheErrorThatEndedIt) {
    const std::vector<std::pair<const char*, std::function<void(Attachment&, Transaction&)>>>
        primeros = {
            {"a read", [](Attachment&, Transaction& tx) { Leer(tx); }},
            {"a commit", [](Attachment&, Transaction& tx) { tx.Commit(); }},
            {"a rollback", [](Attachment&, Transaction& tx) { tx.Rollback(); }},
            {"a new transaction", [](Attachment& bd, Transaction&) { Transaction otra(bd); }},
            {"a ping",
             [](Attachment& bd, Transaction&) {
                 if (!bd.Ping()) throw DbError("connection shutdown", 0);
             }},
        };
    for (const auto& [primero, paso] : primeros) {
        SCOPED_TRACE(primero);
        std::optional<Attachment> bd(Attachment::Attach(Params()));
        std::optional<Transaction> tx(*bd);
        Leer(*tx);
        Terminar();
        const std::string primerError = Error([&] { paso(*bd, *tx); });
        const bool porPing = std::string(primero) == "a ping";
        EXPECT_TRUE(SinElServidor([&] {
            const std::string error = Error([&] { Leer(*tx); });
            EXPECT_NE(error.find("connection shutdown"), std::string::npos) << error;
            if (!porPing) {
                EXPECT_EQ(primerError, error);
            }
            EXPECT_EQ(Error([&] { Transaction otra(*bd); }), error);
            if (tx->active()) {
                EXPECT_EQ(Error([&] { tx->Commit(); }), error);
                EXPECT_EQ(Error([&] { tx->Rollback(); }), error);
            }
            EXPECT_FALSE(bd->Ping());
            tx.reset();
            bd.reset();
        }));
    }
}

// A server that answers nothing: a request waits for its answer no longer than its wait,
// then fails with why and ends its attachment; the rest then fail at once.
TEST_F(ConexionTerminada, ARequestNoAnswerComesToEndsItsAttachmentAfterItsWait) {
    struct Caso {
        const char* nombre;
        std::function<void(Attachment&, Transaction&)> paso;
        std::chrono::milliseconds espera;
    };
    const std::vector<Caso> casos = {
        {"a read", [](Attachment&, Transaction& tx) { Leer(tx); }, 2s},
        {"a commit", [](Attachment&, Transaction& tx) { tx.Commit(); }, 2s},
        {"a rollback", [](Attachment&, Transaction& tx) { tx.Rollback(); }, 1s},
        {"a ping",
         [](Attachment& bd, Transaction&) {
             if (!bd.Ping()) throw DbError("no ping", 0);
         },
         1s},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        ConnectParams params = Params();
        params.end_wait = 1s;
        params.work_wait = 2s;
        std::optional<Attachment> bd(Attachment::Attach(params));
        std::optional<Transaction> tx(*bd);
        Leer(*tx);
        std::string error;
        Reloj::duration duracion{};
        EXPECT_TRUE(SinElServidor(
            [&] {
                const auto inicio = Reloj::now();
                Error([&] { caso.paso(*bd, *tx); });
                duracion = Reloj::now() - inicio;
                error = Error([&] { Transaction otra(*bd); });
                tx.reset();
                bd.reset();
            },
            caso.espera + 3s));
        EXPECT_GE(duracion, caso.espera);
        EXPECT_LT(duracion, caso.espera + 2s);
        EXPECT_EQ(error, "No answer from the database server within " +
                             std::to_string(caso.espera.count()) + " ms: the connection is closed");
    }
    auto otra = Attachment::Attach(Params());
    EXPECT_GT(Conexion(otra), 0);
}

// A pool's lease meets the ended attachment and fails; the pool drops it without a word to
// the server, and checks its idle attachments, ended by the same hand, before it lends
// them: the next calls work. An attachment of the same thread to another database, which
// nobody ended, is kept.
TEST_F(ConexionTerminada, APoolDropsTheEndedAttachmentAndChecksItsIdleOnesBeforeLendingThem) {
    AttachmentPool pool(Params(), 4);
    AttachmentPool otra(Params("otra.fdb"), 1);
    {
        std::vector<AttachmentPool::Lease> todas;
        for (int i = 0; i < 4; ++i) todas.push_back(pool.Acquire());
        for (auto& lease : todas) Conexion(*lease);
    }
    const int64_t deLaOtra = Conexion(*otra.Acquire());
    Terminar();

    {
        auto lease = pool.Acquire();
        auto deOtra = otra.Acquire();
        EXPECT_NE(Error([&] { Conexion(*lease); }), "");
        EXPECT_EQ(Conexion(*deOtra), deLaOtra);
        EXPECT_TRUE(SinElServidor([&] { std::optional<AttachmentPool::Lease>(std::move(lease)); }));
    }
    for (int i = 0; i < 4; ++i) {
        auto lease = pool.Acquire();
        EXPECT_EQ(Error([&] { Conexion(*lease); }), "") << i;
    }
    EXPECT_EQ(Conexion(*otra.Acquire()), deLaOtra);
}

}  // namespace
}  // namespace vivi::db
