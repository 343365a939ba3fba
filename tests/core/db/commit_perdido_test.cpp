// A commit whose answer the connection loses: the server may have made it durable, or
// discarded it with the connection. The commit reports it as its own kind of error, and a
// write that gives a check is found stored or not on a fresh attachment before its caller
// answers. A relay in front of a private server breaks the connection at the commit.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/db/commit_check.h"
#include "core/db/error.h"
#include "db_fixture.h"
#include "support/recording_logger.h"
#include "support/rele_tcp.h"
#include "support/servidor_privado.h"

namespace vivi::db {
namespace {

namespace fs = std::filesystem;
using Corte = test::ReleTcp::Commit;

class CommitPerdido : public testing::Test {
  protected:
    void SetUp() override {
        VIVI_REQUIERE_SERVIDOR_PRIVADO();
        fs::copy_file(test::MakeDatabaseFromSql(kTestSchema), servidor_.Datos() / "bd.fdb");
        servidor_.Arrancar();
        rele_.emplace(servidor_.Puerto());
    }

    // Through the relay, or straight to the server.
    ConnectParams Params(bool porRele = true) const {
        ConnectParams p = test::TestConnect(servidor_.Datos() / "bd.fdb");
        const int puerto = porRele ? rele_->puerto() : servidor_.Puerto();
        p.database = "localhost/" + std::to_string(puerto) + ":" + p.database;
        p.password = "qeltravin";
        p.remember_failure = false;
        return p;
    }
    int Filas(int code) const {
        auto bd = Attachment::Attach(Params(false));
        Transaction tx(bd);
        Query q(tx);
        q.Add("SELECT COUNT(*) FROM ITEM WHERE CODE = :C").SetInteger("C", code);
        q.Open();
        return q.FieldByIndex(0).AsInteger();
    }
    static CommitCheck Busca(int code) {
        return RowCheck("el artículo " + std::to_string(code),
                        "SELECT CODE FROM ITEM WHERE CODE = :C",
                        [code](Query& q) { q.SetInteger("C", code); });
    }
    // The lines of a level that name the write.
    std::vector<std::string> Lineas(std::uint8_t nivel, const std::string& parte) const {
        std::vector<std::string> r;
        for (const auto& l : log_.service())
            if (l.nivel == nivel && l.texto.find(parte) != std::string::npos) r.push_back(l.texto);
        return r;
    }

    test::ServidorFirebirdPrivado servidor_{{}, "WireCrypt = Disabled\n"};
    std::optional<test::ReleTcp> rele_;
    test::RecordingLogger log_;
};

// Inserts `code` and commits it through CommitChecked with the relay armed; whether the
// commit came back as done.
bool Guardar(const ConnectParams& params, int code, const CommitCheck* check, Logger& log,
             test::ReleTcp& rele, Corte corte) {
    auto bd = Attachment::Attach(params);
    Transaction tx(bd);
    Query q(tx);
    q.Add("INSERT INTO ITEM (CODE) VALUES (:C)").SetInteger("C", code);
    q.Execute();
    rele.CortarEnCommit(corte);
    try {
        CommitChecked(tx, check, log);
    } catch (const CommitAnswerLost& e) {
        EXPECT_FALSE(tx.active());
        return false;
    }
    return true;
}

TEST_F(CommitPerdido, AWriteWithACheckIsAnsweredAsTheServerLeftIt) {
    struct Caso {
        const char* nombre;
        Corte corte;
        bool hecho;     // the commit came back as done
        int filas;      // rows stored
        int nivel;      // the level of the line that tells what happened
        const char* texto;
    };
    const Caso casos[] = {
        {"answer dropped", Corte::kRespuesta, true, 1, kAviso, "Comprobado en una conexión nueva: se guardó."},
        {"request dropped", Corte::kPeticion, false, 0, kAviso, "Comprobado en una conexión nueva: no se guardó."},
        {"answer dropped, server gone", Corte::kRespuestaYParada, false, 1, kError, "puede haberse guardado"},
    };
    int code = 100;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ++code;
        const CommitCheck check = Busca(code);
        EXPECT_EQ(Guardar(Params(), code, &check, log_, *rele_, c.corte), c.hecho);
        EXPECT_EQ(rele_->CommitsCortados(), code - 100);
        EXPECT_EQ(Filas(code), c.filas);
        const auto lineas = Lineas(c.nivel, "el artículo " + std::to_string(code));
        ASSERT_EQ(lineas.size(), 1u);
        EXPECT_NE(lineas[0].find(c.texto), std::string::npos) << lineas[0];
        EXPECT_NE(lineas[0].find("Se perdió la respuesta del servidor al confirmar"),
                  std::string::npos);
        rele_->Reanudar();
    }
}

TEST_F(CommitPerdido, WithoutACheckALostAnswerFailsAndIsLoggedAsMaybeStored) {
    EXPECT_FALSE(Guardar(Params(), 200, nullptr, log_, *rele_, Corte::kRespuesta));
    EXPECT_EQ(Filas(200), 1);
    const auto lineas = Lineas(kError, "puede haberse guardado");
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_NE(lineas[0].find("el trabajo de la llamada"), std::string::npos) << lineas[0];
}

// Only a commit that the server had when the connection failed is in doubt: one on an
// attachment ended before never left, and one that succeeds or the engine refuses says so.
TEST_F(CommitPerdido, ACommitOnAnAttachmentEndedBeforeIsAPlainFailure) {
    auto bd = Attachment::Attach(Params());
    Transaction tx(bd);
    Query q(tx);
    q.Add("INSERT INTO ITEM (CODE) VALUES (300)");
    q.Execute();
    rele_->Cortar();  // the connection breaks while nothing is under way
    EXPECT_FALSE(bd.Ping());
    try {
        tx.Commit();
        FAIL() << "committed";
    } catch (const CommitAnswerLost& e) {
        FAIL() << "taken for a lost answer: " << e.what();
    } catch (const DbError&) {
    }
    rele_->Reanudar();
    EXPECT_EQ(Filas(300), 0);

    // Nothing cut: the check is never asked.
    auto otra = Attachment::Attach(Params());
    Transaction ok(otra);
    Query ins(ok);
    ins.Add("INSERT INTO ITEM (CODE) VALUES (301)");
    ins.Execute();
    CommitCheck nunca{"nada", [](Transaction&) -> bool { throw std::logic_error("asked"); }};
    CommitChecked(ok, &nunca, log_);
    EXPECT_EQ(Filas(301), 1);
    EXPECT_TRUE(log_.service().empty());
}

}  // namespace
}  // namespace vivi::db
