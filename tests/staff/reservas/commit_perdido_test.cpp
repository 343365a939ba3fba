// A staff save whose commit's answer the connection loses is answered as the server left
// it: saved when the reservation is stored, failed when it is not, and failed with a line
// saying that it may have been stored when the server cannot be asked.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/config/comma_text.h"
#include "reserva_mobile_util.h"
#include "support/bd_tras_rele.h"

namespace vivi {
namespace {

class GuardadoMobileCommitPerdido : public testing::Test {
  protected:
    void SetUp() override {
        VIVI_REQUIERE_SERVIDOR_PRIVADO();
        clock::SetNowForTesting(ToTimePoint(EncodeDate(2025, 3, 5) + 0.5));
        bd_.emplace(web_.database());
        web_.Conexiones(bd_->PorRele(), bd_->Directa());
        web_.SetListaBD(
            {CommaTextJoin({std::string(test::StaffFixture::kHotel), bd_->HostRele(), bd_->Ruta()})});
        web_.Start();
        ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    bool EnLog(const std::string& parte) const {
        for (const auto& m : web_.LogMessages())
            if (m.find(parte) != std::string::npos) return true;
        return false;
    }

    test::StaffFixture web_;
    std::optional<test::BdTrasRele> bd_;
};

TEST_F(GuardadoMobileCommitPerdido, TheAnswerTellsWhetherTheSaveIsStored) {
    // The sample holds reservations 1 and 2; each save draws the first free number, on
    // nights of its own.
    int numero = 2;
    int dia = 10;
    for (const test::CorteDeCommit& c : test::kCortesDeCommit) {
        SCOPED_TRACE(c.nombre);
        ++numero;
        dia += 2;
        const std::string localizador = "R20250305000000" + std::to_string(numero);
        bd_->rele().CortarEnCommit(c.corte);
        const http::Json datos = test::ReservaMobile("2026-06-" + std::to_string(dia),
                                                     "2026-06-" + std::to_string(dia + 1));
        const test::WebReply r = web_.MobileConError("GuardarReservaMobile", {datos.dump()});
        ASSERT_EQ(r.status, 200) << r.body;
        const bool respondida = r.Result(1).get<bool>();
        EXPECT_EQ(respondida, c.respondido) << r.Result(0);
        if (!respondida) {
            EXPECT_NE(r.Result(0).get<std::string>().find("Error insertando la reserva"),
                      std::string::npos)
                << r.Result(0);
        }
        EXPECT_EQ(web_.Scalar("SELECT COUNT(*) FROM RESERVA_VESTORA WHERE RESERVA_ = " +
                              std::to_string(numero) + " AND LOCALIZADOR_ = '" + localizador +
                              "'"),
                  c.guardado ? 1 : 0);
        EXPECT_EQ(web_.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = " +
                              std::to_string(numero)),
                  c.guardado ? 1 : 0);
        EXPECT_TRUE(EnLog("Se perdió la respuesta del servidor al confirmar la reserva " +
                          std::to_string(numero) + " (localizador " + localizador + ")" +
                          c.linea));
        if (!c.guardado) --numero;  // its number is free again
        bd_->rele().Reanudar();
    }
    EXPECT_EQ(bd_->rele().CommitsCortados(), 3);
}

}  // namespace
}  // namespace vivi
