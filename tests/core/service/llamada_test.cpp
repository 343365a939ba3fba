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

class LlamadaTest : public ::testing::Test {
protected:
    void SetUp() override {
        http::MethodTable t;
        t.Add("EscribePais", &EscribePais);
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

}  // namespace
}  // namespace vivi
