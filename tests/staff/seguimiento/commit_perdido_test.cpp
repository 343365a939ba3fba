// A deposit added to a web reservation whose commit's answer the connection loses is
// answered as the server left it: the reservation's number when the deposit is stored
// (so the booking engine does not send it again), 0 when it is not.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/http/method_table.h"
#include "core/time/clock.h"
#include "core/time/datetime.h"
#include "staff/seguimiento/metodos_seguimiento.h"
#include "support/bd_tras_rele.h"
#include "support/web_fixture.h"

namespace vivi {
namespace {

using Corte = test::ReleTcp::Commit;

class DepositoCommitPerdido : public testing::Test {
  protected:
    void SetUp() override {
        VIVI_REQUIERE_SERVIDOR_PRIVADO();
        clock::SetNowForTesting(ToTimePoint(EncodeDate(2026, 4, 20) + EncodeTime(9, 0, 0)));
        bd_.emplace(web_.database());
        web_.Conexiones(bd_->PorRele(), bd_->Directa());
        http::MethodTable t;
        staff::RegistrarMetodosSeguimiento(t);
        web_.Publish(std::move(t));
        web_.Start();
    }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    test::WebFixture web_;
    std::optional<test::BdTrasRele> bd_;
};

TEST_F(DepositoCommitPerdido, TheAnswerTellsWhetherTheDepositIsStored) {
    const struct {
        const char* nombre;
        Corte corte;
        const char* importe;
        long long respuesta;
        bool guardado;
    } casos[] = {
        {"answer dropped", Corte::kRespuesta, "12.5", 1, true},
        {"request dropped", Corte::kPeticion, "13.5", 0, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        bd_->rele().CortarEnCommit(c.corte);
        const auto r =
            web_.Call("AnadirDepositoReservaWeb", {"R0000001", c.importe, "", "false"});
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.Result(0).get<long long>(), c.respuesta);
        EXPECT_EQ(web_.Scalar(std::string("SELECT COUNT(*) FROM DEPOSITO WHERE RESERVA_ = 1 AND "
                                          "IMPORTE = ") +
                              c.importe),
                  c.guardado ? 1 : 0);
        bd_->rele().Reanudar();
    }
    EXPECT_EQ(bd_->rele().CommitsCortados(), 2);
}

}  // namespace
}  // namespace vivi
