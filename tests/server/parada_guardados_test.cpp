// The real program stopped (SIGTERM) while booking engines save without pause: every save it
// stored got its reply, so no engine sends again a reservation the hotel already holds.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/values.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/https_client.h"
#include "support/test_db.h"
#include "support/web_fixture.h"
#include "webres/guardar/reservas_web.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;

constexpr int kClientes = 16;
constexpr int kParadas = 2;
// Saves answered in a run before it is stopped: the stop comes with saves under way.
constexpr int kAntesDeParar = 3 * kClientes;

class ParadaConGuardados : public testing::Test {
  protected:
    ParadaConGuardados() {
        carpeta_.ConCertificado();
        carpeta_.EscribirIni("DB Access", "BD", bd_.string());
    }
    void Arrancar() {
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, carpeta_);
        ASSERT_TRUE(test::EsperarA([&] { return Llamar("Nada").status != 0; }, 60s));
    }
    test::HttpsResponse Llamar(const std::string& metodo, const std::string& args = "") const {
        return test::HttpsCall({.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                                       "/cloud/service/TVivizodOvo/" + metodo + "/" + args,
                                .user = "web",
                                .timeout_ms = 60000});
    }
    // A one-night save `dias` ahead: its locator, or nullopt when no reply came.
    std::optional<std::string> Guardar(int dias) const {
        test::Det d;
        d.entrada = test::DiaFuturo(dias);
        d.salida = test::DiaFuturo(dias + 1);
        const auto r = Llamar("GuardarReserva", test::EncodeSegment(test::Cab().Texto()) + "//" +
                                                    test::EncodeSegment(test::Lista({d})) + "/");
        if (r.status == 0) return std::nullopt;
        const auto json = http::Json::parse(r.body, nullptr, false);
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200 || !json.contains("result")) return "";
        return json["result"][0].get<std::string>();
    }
    // The locators of the web reservations stored.
    std::set<std::string> Guardadas() const {
        auto att = db::Attachment::Attach(test::TestConnect(bd_));
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add("SELECT LOCALIZADOR_ FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_ > 1");
        std::set<std::string> guardadas;
        for (q.Open(); !q.Eof(); q.Next()) guardadas.insert(q.FieldByIndex(0).AsString());
        return guardadas;
    }

    test::CarpetaServicio carpeta_;
    int puerto_ = 0;
    std::filesystem::path bd_ = carpeta_.BDHotel();
    std::optional<test::Proceso> proceso_;
};

TEST_F(ParadaConGuardados, EveryReservationStoredAtAStopGotItsReply) {
    std::set<std::string> respondidas;
    std::atomic<int> noche{30};  // one reservation a night: each save finds a free room
    for (int parada = 0; parada < kParadas; ++parada) {
        SCOPED_TRACE(parada);
        ASSERT_NO_FATAL_FAILURE(Arrancar());
        std::atomic<int> respuestas{0};
        std::vector<std::vector<std::string>> localizadores(kClientes);
        std::vector<std::thread> clientes;
        for (auto& suyos : localizadores) {
            // Each saves until a save gets no reply: the service is going or gone.
            clientes.emplace_back([&] {
                while (const auto localizador = Guardar(noche++)) {
                    suyos.push_back(*localizador);
                    ++respuestas;
                }
            });
        }
        EXPECT_TRUE(test::EsperarA([&] { return respuestas >= kAntesDeParar; }, 60s));
        proceso_->Senal(SIGTERM);
        for (auto& c : clientes) c.join();
        EXPECT_EQ(proceso_->Esperar(60s), 0);
        for (const auto& suyos : localizadores) {
            for (const auto& l : suyos) EXPECT_EQ(l.size(), 16u) << l;
            respondidas.insert(suyos.begin(), suyos.end());
        }
    }
    const auto guardadas = Guardadas();
    EXPECT_EQ(guardadas, respondidas)
        << guardadas.size() << " stored, " << respondidas.size() << " answered";
    RecordProperty("answered", static_cast<int>(respondidas.size()));
    EXPECT_EQ(carpeta_.TextoLog().find("Parada del servidor"), std::string::npos);
}

}  // namespace
}  // namespace vivi
