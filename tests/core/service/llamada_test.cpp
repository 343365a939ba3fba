#include <gtest/gtest.h>

#include <stdexcept>

#include "core/db/query.h"
#include "core/http/method_table.h"
#include "core/service/llamada.h"
#include "support/web_fixture.h"

namespace vivi {
namespace {

// Writes a country, then commits or fails as asked.
std::string EscribePais(http::CallContext& ctx, int codigo, bool confirmar, bool fallar) {
    Llamada& llamada = LlamadaDe(ctx);
    db::Query q(llamada.Tx());
    q.Add("INSERT INTO PAIS (PAIS_, PAIS) VALUES (:CODIGO, :NOMBRE)");
    q.SetInteger("CODIGO", codigo).SetString("NOMBRE", "Tierra " + std::to_string(codigo));
    q.Execute();
    if (confirmar) llamada.Commit();
    if (fallar) throw std::runtime_error("fallo provocado");
    return "OK";
}

// The call's transaction number and how many countries it sees with the code.
std::string Transaccion(http::CallContext& ctx, int codigo) {
    db::Query q(LlamadaDe(ctx).Tx());
    q.Add("SELECT CURRENT_TRANSACTION AS T, (SELECT COUNT(*) FROM PAIS WHERE PAIS_ = :CODIGO) "
          "AS N FROM RDB$DATABASE");
    q.SetInteger("CODIGO", codigo);
    q.Open();
    return std::to_string(q.get<int64_t>("T")) + "/" + std::to_string(q.get<int>("N"));
}

// Reads, then commits.
std::string LeeYConfirma(http::CallContext& ctx) {
    Llamada& llamada = LlamadaDe(ctx);
    db::Query q(llamada.Tx());
    q.Add("SELECT COUNT(*) AS N FROM PAIS");
    q.Open();
    llamada.Commit();
    return "OK";
}

class LlamadaTest : public ::testing::Test {
protected:
    void SetUp() override {
        http::MethodTable t;
        t.Add("EscribePais", &EscribePais);
        t.AddReadOnly("EscribePaisComoLectura", &EscribePais);
        t.AddReadOnly("LeeYConfirmaComoLectura", &LeeYConfirma);
        t.Add("LeeYConfirma", &LeeYConfirma);
        t.AddReadOnly("TransaccionLectura", &Transaccion);
        t.Add("TransaccionEscritura", &Transaccion);
        web.Publish(std::move(t));
        web.Start();
    }
    long long Paises(int codigo) {
        return web.Scalar("SELECT COUNT(*) FROM PAIS WHERE PAIS_ = " + std::to_string(codigo));
    }
    test::WebFixture web;
};

TEST_F(LlamadaTest, WorkIsKeptOnlyWhereTheMethodCommits) {
    struct Caso { int codigo; bool confirmar; bool fallar; long status; long long filas; };
    const Caso casos[] = {
        {901, true, false, 200, 1},   // committed
        {902, false, false, 200, 0},  // ended without commit: rolled back
        {903, false, true, 500, 0},   // failed before commit: rolled back
        {904, true, true, 500, 1},    // committed, then failed: the commit stands
    };
    for (const auto& c : casos) {
        auto r = web.Call("EscribePais", {std::to_string(c.codigo), c.confirmar ? "true" : "false",
                                          c.fallar ? "true" : "false"});
        EXPECT_EQ(r.status, c.status) << c.codigo << " " << r.body;
        EXPECT_EQ(Paises(c.codigo), c.filas) << c.codigo;
    }
}

// A method published as one that only reads but writes all the same fails loudly: the
// engine refuses the write (or the commit is refused), and nothing is kept.
TEST_F(LlamadaTest, ReadOnlyMethodThatWritesFailsAndKeepsNothing) {
    for (bool confirmar : {false, true}) {
        const int codigo = confirmar ? 911 : 912;
        auto r = web.Call("EscribePaisComoLectura",
                          {std::to_string(codigo), confirmar ? "true" : "false", "false"});
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_NE(r.body.find("read-only"), std::string::npos) << r.body;
        EXPECT_EQ(Paises(codigo), 0);
    }
    // Committing is a writer's act too: published as a reader, it fails the call.
    EXPECT_EQ(web.Call("LeeYConfirma", {}).status, 200);
    auto r = web.Call("LeeYConfirmaComoLectura", {});
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_NE(r.body.find("read-only call commits nothing"), std::string::npos) << r.body;
}

// Calls that only read run in their attachment's standing transaction (the same one call
// after call, seeing what others commit at once); a writing call starts its own.
TEST_F(LlamadaTest, ReadOnlyCallsShareTheStandingTransactionWritersStartTheirOwn) {
    auto resultado = [this](const char* metodo) {
        auto r = web.Call(metodo, {"921"});
        EXPECT_EQ(r.status, 200) << r.body;
        const auto inicio = r.body.find("[\"") + 2;
        return r.body.substr(inicio, r.body.find('"', inicio) - inicio);
    };
    auto numero = [](const std::string& t) { return t.substr(0, t.find('/')); };
    auto vistos = [](const std::string& t) { return t.substr(t.find('/') + 1); };

    const std::string lectura1 = resultado("TransaccionLectura");
    const std::string escritura1 = resultado("TransaccionEscritura");
    const std::string escritura2 = resultado("TransaccionEscritura");
    ASSERT_EQ(web.Call("EscribePais", {"921", "true", "false"}).status, 200);
    const std::string lectura2 = resultado("TransaccionLectura");

    EXPECT_EQ(numero(lectura1), numero(lectura2));
    EXPECT_NE(numero(escritura1), numero(escritura2));
    EXPECT_NE(numero(escritura1), numero(lectura1));
    EXPECT_EQ(vistos(lectura1), "0");
    EXPECT_EQ(vistos(lectura2), "1");  // the commit of another call, seen at once
}

}  // namespace
}  // namespace vivi
