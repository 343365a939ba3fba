// The desktop product changes the hotel database's tables through the machine's Firebird
// server while the service answers calls on the same file: every answer follows the change
// within seconds. A paused service holds nothing of the database, so an upgrade that needs
// its tables free can run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/config/comma_text.h"
#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/values.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/https_client.h"
#include "support/llamadas_continuas.h"
#include "support/product_db.h"
#include "support/test_db.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class CambiosTablas : public testing::Test {
  protected:
    void SetUp() override {
        VIVI_REQUIERE_SERVIDOR_FIREBIRD();
        bd_ = carpeta_bd_.Copia(carpeta_.BDHotel(), "hotel.fdb");
        carpeta_.ConCertificado();
        carpeta_.EscribirIni("DB Access", "BD", Servidor().database);
        ConListaPersonal();
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, carpeta_);
        ASSERT_TRUE(test::EsperarA([this] { return Llamar("Nada").status != 0; }, 60s))
            << "the service did not start";
    }

    // The staff app's database list: the hotel database, through the server, as "Hotel".
    void ConListaPersonal() const {
        const auto sistema = carpeta_.Datos() / "data" / "VESTORA.SISTEMA.FDB";
        fs::create_directories(sistema.parent_path());
        fs::copy_file(test::SampleSystemDb(), sistema);
        test::WriteDatabaseList(sistema, {CommaTextJoin({"Hotel", "localhost", bd_.string()})});
    }

    // The hotel database as the desktop product reaches it.
    db::ConnectParams Servidor() const {
        db::ConnectParams p;
        p.database = "localhost:" + bd_.string();
        p.password = "qeltravin";
        return p;
    }

    // Each statement committed on its own, as an upgrade script does.
    void Ejecutar(std::initializer_list<const char*> sentencias) {
        auto bd = db::Attachment::Attach(Servidor());
        for (const char* sql : sentencias) {
            db::Transaction tx(bd);
            db::Query q(tx);
            q.Add(sql);
            q.Execute();
            tx.Commit();
        }
    }

    // Attachments of others to the database, the service's among them.
    int64_t Conexiones() {
        auto bd = db::Attachment::Attach(Servidor());
        return test::OtrasConexiones(bd);
    }

    test::HttpsResponse Llamar(const std::string& metodo, const std::string& sesion = "",
                               const std::string& usuario = "web") {
        test::HttpsRequest r{.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                                    "/cloud/service/TVivizodOvo/" + metodo + "/",
                             .user = usuario,
                             .timeout_ms = 20000};
        if (!sesion.empty()) r.headers.push_back("Pragma: dssession=" + sesion);
        return test::HttpsCall(r);
    }

    // The boarding plans as the booking engine reads them; an error reply throws.
    std::string Regimenes(const std::string& sesion) {
        const auto r = Llamar("GetRegimenesJSON", sesion);
        const auto json = http::Json::parse(r.body, nullptr, false);
        if (r.status != 200 || !json.contains("result")) {
            throw std::runtime_error(std::to_string(r.status) + " " + r.body);
        }
        const auto lista = http::Json::parse(json["result"][0].get<std::string>());
        std::string texto;
        for (const auto& regimen : lista.at("REGIMENES")) {
            texto += regimen.at("REGIMEN_").get<std::string>() + ":" +
                     regimen.at("NOMBRE_REGIMEN").get<std::string>() + ":" +
                     regimen.at("COMIDA").get<std::string>() + ";";
        }
        return texto;
    }

    static std::string SesionDe(const test::HttpsResponse& r) {
        const auto it = r.headers.find("pragma");
        if (it == r.headers.end()) return "";
        return it->second.substr(10, it->second.find(',') - 10);
    }
    std::string NuevaSesion() { return SesionDe(Llamar("Nada")); }

    test::CarpetaServicio carpeta_;
    test::CarpetaServidorFirebird carpeta_bd_;
    fs::path bd_;
    int puerto_ = 0;
    std::optional<test::Proceso> proceso_;
};

TEST_F(CambiosTablas, AnswersFollowTheProductsChangesWithinSecondsUnderLoad) {
    const std::string largo(150, 'x');  // beyond the column's 100 characters
    struct Cambio {
        const char* que;
        std::initializer_list<const char*> sql;
        std::string respuesta;
    };
    const Cambio cambios[] = {
        {"a column dropped and added again with new values",
         {"ALTER TABLE REGIMEN DROP COMIDA", "ALTER TABLE REGIMEN ADD COMIDA VARCHAR(1)",
          "UPDATE REGIMEN SET COMIDA = 'Z'"},
         "AD:Alojamiento y desayuno:Z;MP:Media pensión:Z;PC:Pensión completa:Z;"
         "SA:Solo alojamiento:Z;"},
        {"a column widened and a longer value stored",
         {"ALTER TABLE REGIMEN ALTER REGIMEN TYPE VARCHAR(200)",
          "UPDATE REGIMEN SET REGIMEN = RPAD('', 150, 'x') WHERE REGIMEN_ = 'SA'"},
         "AD:Alojamiento y desayuno:Z;MP:Media pensión:Z;PC:Pensión completa:Z;SA:" + largo +
             ":Z;"},
    };

    // Four booking engines, each in a session of its own.
    std::vector<std::string> sesiones;
    for (int m = 0; m < 4; ++m) sesiones.push_back(NuevaSesion());
    test::LlamadasContinuas motores(sesiones.size(),
                                    [&](size_t m) { return Regimenes(sesiones[m]); });
    ASSERT_TRUE(test::EsperarA(
        [&] {
            return motores.TodasVen(
                "AD:Alojamiento y desayuno:N;MP:Media pensión:N;PC:Pensión completa:S;"
                "SA:Solo alojamiento:N;");
        },
        15s))
        << motores.Respuestas();
    for (const Cambio& cambio : cambios) {
        SCOPED_TRACE(cambio.que);
        Ejecutar(cambio.sql);
        motores.Reiniciar();
        EXPECT_TRUE(test::EsperarA([&] { return motores.TodasVen(cambio.respuesta); }, 15s))
            << motores.Respuestas();
        EXPECT_LE(motores.MasFallos(), 1) << motores.Respuestas();
    }
}

TEST_F(CambiosTablas, PausedServiceHoldsNothingOfTheDatabaseSoATableItReadCanBeDropped) {
    // A receptionist logged in on the staff app, besides the booking engines.
    const std::string personal = SesionDe(Llamar("GetListaBD", "", "VSMB"));
    ASSERT_EQ(Llamar("LoginBDString/Hotel/0/admin/admin/x", personal, "VSMB").body,
              R"({"result":["x",0]})");
    std::vector<std::string> sesiones(4);
    std::vector<std::thread> motores;
    for (auto& sesion : sesiones) {
        motores.emplace_back([this, &sesion] {
            sesion = NuevaSesion();
            for (int i = 0; i < 20; ++i) Llamar("GetRegimenesJSON", sesion);
        });
    }
    for (auto& m : motores) m.join();
    ASSERT_GT(Conexiones(), 0);

    proceso_->Senal(SIGUSR1);
    EXPECT_TRUE(test::EsperarA([this] { return Conexiones() == 0; }, 10s)) << Conexiones();
    EXPECT_NO_THROW(Ejecutar({"DROP TABLE REGIMEN"}));

    proceso_->Senal(SIGUSR2);
    ASSERT_TRUE(test::EsperarA([this] { return Llamar("Nada").status != 0; }, 10s));
    EXPECT_EQ(Llamar("GetPaisesJSON").status, 200);
    // Every session outlived the pause, the staff user's login too.
    for (const auto& sesion : sesiones) {
        const auto r = Llamar("GetPaisesJSON", sesion);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(SesionDe(r), sesion);
    }
    const auto staff = Llamar("GetConfiguracionVestora/x", personal, "VSMB");
    EXPECT_EQ(staff.status, 200) << staff.body;
    EXPECT_EQ(SesionDe(staff), personal);
    EXPECT_TRUE(staff.body.starts_with(R"({"result":["x",)")) << staff.body;
}

}  // namespace
}  // namespace vivi
