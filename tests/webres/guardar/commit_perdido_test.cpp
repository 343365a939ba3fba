// A web save whose commit's answer the connection loses (the server made it durable, or
// never had it, and the service cannot hear which) is answered as it was left: the
// locator when it is stored, the save's error when it is not, and the error with a line
// saying that it may have been stored when the server cannot be asked.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "support/bd_tras_rele.h"
#include "reservas_web.h"
#include "webres/guardar/guardar_reserva.h"
#include "webres/metodos_reservas.h"

namespace vivi {
namespace {

class GuardadoWebCommitPerdido : public testing::Test {
  protected:
    void SetUp() override {
        VIVI_REQUIERE_SERVIDOR_PRIVADO();
        test::HoyUnoDeMayo();
        bd_.emplace(web_.database());
        web_.Conexiones(bd_->PorRele(), bd_->Directa());
        http::MethodTable t;
        webres::RegistrarMetodosReservas(t);
        web_.Publish(std::move(t));
        web_.Start();
    }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    std::string Guardar(test::ReleTcp::Commit corte) {
        bd_->rele().CortarEnCommit(corte);
        const auto r = web_.Call("GuardarReserva", {test::Cab().Texto(), "",
                                                    test::Lista({test::Det()})});
        if (r.status != 200) return "<status " + std::to_string(r.status) + "> " + r.body;
        return r.Result(0).get<std::string>();
    }
    bool EnLog(const std::string& parte) const {
        for (const auto& m : web_.LogMessages())
            if (m.find(parte) != std::string::npos) return true;
        return false;
    }

    test::WebFixture web_;
    std::optional<test::BdTrasRele> bd_;
};

TEST_F(GuardadoWebCommitPerdido, TheAnswerTellsWhetherTheSaveIsStored) {
    const std::string error(webres::kErrorGuardarReserva);
    // The sample holds provisional reservation 1; each save draws the first free number
    // (below 10 here).
    int numero = 1;
    for (const test::CorteDeCommit& c : test::kCortesDeCommit) {
        SCOPED_TRACE(c.nombre);
        ++numero;
        const std::string localizador = "P20260420000000" + std::to_string(numero);
        const std::string respuesta = Guardar(c.corte);
        EXPECT_EQ(respuesta, c.respondido ? localizador : error);
        EXPECT_EQ(web_.Scalar("SELECT COUNT(*) FROM RESERVA_PROVISIONAL WHERE LOCALIZADOR_ = '" +
                              localizador + "'"),
                  c.guardado ? 1 : 0);
        // Whole or absent: the line goes with its header.
        EXPECT_EQ(web_.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_PROVISIONAL WHERE "
                              "RESERVAPROV_ = " + std::to_string(numero)),
                  c.guardado ? 1 : 0);
        EXPECT_TRUE(EnLog("Se perdió la respuesta del servidor al confirmar la reserva " +
                          std::to_string(numero) + " (localizador " + localizador + ")" +
                          c.linea));
        if (respuesta == error) {
            EXPECT_TRUE(EnLog("No se ha podido guardar la reserva. Error: "));
        }
        if (!c.guardado) --numero;  // its number is free again
        bd_->rele().Reanudar();
    }
    EXPECT_EQ(bd_->rele().CommitsCortados(), 3);
}

}  // namespace
}  // namespace vivi
