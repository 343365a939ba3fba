// A commit whose answer the connection loses: the server may have made it durable, or
// discarded it with the connection. The commit reports it as its own kind of error, and a
// write that gives a check is found stored or not on a fresh attachment before its caller
// answers. A relay in front of a private server breaks the connection at the commit.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/commit_check.h"
#include "core/db/error.h"
#include "db_fixture.h"
#include "support/bd_tras_rele.h"
#include "support/recording_logger.h"

namespace vivi::db {
namespace {

using Corte = test::ReleTcp::Commit;

class CommitPerdido : public testing::Test {
  protected:
    void SetUp() override {
        VIVI_REQUIERE_SERVIDOR_PRIVADO();
        bd_.emplace(test::MakeDatabaseFromSql(kTestSchema));
    }

    int Filas(int code) const {
        auto bd = Attachment::Attach(bd_->Directa());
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
    // Inserts `code` through the relay and commits it through CommitChecked with the relay
    // armed; whether the commit came back as done.
    bool Guardar(int code, const CommitCheck* check, Corte corte) {
        auto bd = Attachment::Attach(bd_->PorRele());
        Transaction tx(bd);
        Query q(tx);
        q.Add("INSERT INTO ITEM (CODE) VALUES (:C)").SetInteger("C", code);
        q.Execute();
        bd_->rele().CortarEnCommit(corte);
        try {
            CommitChecked(tx, check, log_);
        } catch (const CommitAnswerLost&) {
            EXPECT_FALSE(tx.active());
            return false;
        }
        return true;
    }
    // The lines of a level that hold `parte`.
    std::vector<std::string> Lineas(std::uint8_t nivel, const std::string& parte) const {
        std::vector<std::string> r;
        for (const auto& l : log_.service())
            if (l.nivel == nivel && l.texto.find(parte) != std::string::npos) r.push_back(l.texto);
        return r;
    }

    std::optional<test::BdTrasRele> bd_;
    test::RecordingLogger log_;
};

TEST_F(CommitPerdido, AWriteWithACheckIsAnsweredAsTheServerLeftIt) {
    struct Caso {
        const char* nombre;
        Corte corte;
        bool hecho;  // the commit came back as done
        int filas;   // rows stored
        int nivel;   // the level of the line that tells what happened
        const char* texto;
    };
    const Caso casos[] = {
        {"answer dropped", Corte::kRespuesta, true, 1, kAviso,
         "; comprobado en una conexión nueva: se guardó. Error: "},
        {"request dropped", Corte::kPeticion, false, 0, kAviso,
         "; comprobado en una conexión nueva: no se guardó. Error: "},
        {"answer dropped, server gone", Corte::kRespuestaYParada, false, 1, kError,
         "no se ha podido comprobar si se guardó: puede haberse guardado"},
    };
    int code = 100;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ++code;
        const CommitCheck check = Busca(code);
        EXPECT_EQ(Guardar(code, &check, c.corte), c.hecho);
        EXPECT_EQ(bd_->rele().CommitsCortados(), code - 100);
        EXPECT_EQ(Filas(code), c.filas);
        const auto lineas = Lineas(c.nivel, "el artículo " + std::to_string(code));
        ASSERT_EQ(lineas.size(), 1u);
        EXPECT_NE(lineas[0].find(c.texto), std::string::npos) << lineas[0];
        EXPECT_NE(lineas[0].find("Se perdió la respuesta del servidor al confirmar"),
                  std::string::npos);
        bd_->rele().Reanudar();
    }
}

TEST_F(CommitPerdido, WithoutACheckALostAnswerFailsAndIsLoggedAsMaybeStored) {
    EXPECT_FALSE(Guardar(200, nullptr, Corte::kRespuesta));
    EXPECT_EQ(Filas(200), 1);
    const auto lineas = Lineas(kError, "puede haberse guardado");
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_NE(lineas[0].find("el trabajo de la llamada"), std::string::npos) << lineas[0];
}

// Only a commit that the server had when the connection failed is in doubt: one on an
// attachment ended before never left, and one that succeeds never asks its check.
TEST_F(CommitPerdido, ACommitOnAnAttachmentEndedBeforeIsAPlainFailure) {
    auto bd = Attachment::Attach(bd_->PorRele());
    Transaction tx(bd);
    Query q(tx);
    q.Add("INSERT INTO ITEM (CODE) VALUES (300)");
    q.Execute();
    bd_->rele().Cortar();  // the connection breaks while nothing is under way
    EXPECT_FALSE(bd.Ping());
    try {
        tx.Commit();
        FAIL() << "committed";
    } catch (const CommitAnswerLost& e) {
        FAIL() << "taken for a lost answer: " << e.what();
    } catch (const DbError&) {
    }
    bd_->rele().Reanudar();
    EXPECT_EQ(Filas(300), 0);

    auto otra = Attachment::Attach(bd_->PorRele());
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
