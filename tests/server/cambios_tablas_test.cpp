// The desktop product changes the hotel database's tables through the machine's Firebird
// server while the service answers calls on the same file: every answer follows the change
// within seconds. A paused service holds nothing of the database, so an upgrade that needs
// its tables free can run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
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

namespace vivi {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class CambiosTablas : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::ServidorFirebirdEscuchando()) {
            // CI starts the server before the tests: there a missing server is a failure.
            if (std::getenv("CI")) FAIL() << "No Firebird server on localhost:3050";
            GTEST_SKIP() << "No Firebird server on localhost:3050; "
                            "scripts/start-firebird-server.sh starts one";
        }
        bd_ = carpeta_bd_.ruta() / "hotel.fdb";
        fs::copy_file(carpeta_.BDHotel(), bd_);
        fs::permissions(bd_, fs::perms::all);
        carpeta_.ConCertificado();
        puerto_ = test::PuertoLibre();
        carpeta_.EscribirIni("Server", "HttpPort", std::to_string(puerto_));
        carpeta_.EscribirIni("DB Access", "BD", Servidor().database);
        proceso_.emplace(std::vector<std::string>{"--appdata", carpeta_.AppData().string()});
        ASSERT_TRUE(test::EsperarA([this] { return Llamar("Nada").status != 0; }, 60s))
            << "the service did not start";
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
    long long Conexiones() {
        auto bd = db::Attachment::Attach(Servidor());
        db::Transaction tx(bd);
        db::Query q(tx);
        q.Add("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0");
        q.Add("AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        q.Open();
        return q.FieldByIndex(0).AsInt64();
    }

    test::HttpsResponse Llamar(const std::string& metodo, const std::string& sesion = "") {
        test::HttpsRequest r{.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                                    "/cloud/service/TVivizodOvo/" + metodo + "/",
                             .user = "web",
                             .timeout_ms = 20000};
        if (!sesion.empty()) r.headers.push_back("Pragma: dssession=" + sesion);
        return test::HttpsCall(r);
    }

    // The boarding plans as the booking engine reads them, or the error reply.
    std::string Regimenes(const std::string& sesion) {
        const auto r = Llamar("GetRegimenesJSON", sesion);
        const auto json = http::Json::parse(r.body, nullptr, false);
        if (r.status != 200 || !json.contains("result")) {
            return "<" + std::to_string(r.status) + "> " + r.body;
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

    std::string NuevaSesion() {
        const auto r = Llamar("Nada");
        const std::string pragma = r.headers.at("pragma");
        return pragma.substr(10, pragma.find(',') - 10);
    }

    test::CarpetaServicio carpeta_;
    test::CarpetaServidorFirebird carpeta_bd_;
    fs::path bd_;
    int puerto_ = 0;
    std::optional<test::Proceso> proceso_;
};

// Booking engines that call without pause, each noting its last answer and its failures.
class Motores {
  public:
    Motores(std::function<std::string(const std::string&)> llamar,
            const std::vector<std::string>& sesiones)
        : respuestas_(sesiones.size()), fallos_(sesiones.size()) {
        for (size_t m = 0; m < sesiones.size(); ++m) {
            hilos_.emplace_back([this, llamar, m, sesion = sesiones[m]](std::stop_token fin) {
                while (!fin.stop_requested()) Anotar(m, llamar(sesion));
            });
        }
    }
    void Reiniciar() {
        std::lock_guard lock(mu_);
        for (auto& r : respuestas_) r.clear();
        for (int& f : fallos_) f = 0;
    }
    bool TodosVen(const std::string& esperada) const {
        std::lock_guard lock(mu_);
        for (const auto& r : respuestas_) {
            if (r != esperada) return false;
        }
        return true;
    }
    int MasFallos() const {
        std::lock_guard lock(mu_);
        int mas = 0;
        for (int f : fallos_) mas = std::max(mas, f);
        return mas;
    }
    std::string Respuestas() const {
        std::lock_guard lock(mu_);
        std::string todas;
        for (const auto& r : respuestas_) todas += r + "\n";
        return todas;
    }

  private:
    void Anotar(size_t m, std::string respuesta) {
        std::lock_guard lock(mu_);
        if (respuesta.starts_with("<") && respuesta != respuestas_[m]) ++fallos_[m];
        respuestas_[m] = std::move(respuesta);
    }

    mutable std::mutex mu_;
    std::vector<std::string> respuestas_;
    std::vector<int> fallos_;
    std::vector<std::jthread> hilos_;  // last: stopped before the rest goes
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

    std::vector<std::string> sesiones;
    for (int m = 0; m < 4; ++m) sesiones.push_back(NuevaSesion());
    Motores motores([this](const std::string& s) { return Regimenes(s); }, sesiones);
    ASSERT_TRUE(test::EsperarA(
        [&] {
            return motores.TodosVen(
                "AD:Alojamiento y desayuno:N;MP:Media pensión:N;PC:Pensión completa:S;"
                "SA:Solo alojamiento:N;");
        },
        15s))
        << motores.Respuestas();
    for (const Cambio& cambio : cambios) {
        SCOPED_TRACE(cambio.que);
        Ejecutar(cambio.sql);
        motores.Reiniciar();
        EXPECT_TRUE(test::EsperarA([&] { return motores.TodosVen(cambio.respuesta); }, 15s))
            << motores.Respuestas();
        EXPECT_LE(motores.MasFallos(), 1) << motores.Respuestas();
    }
}

TEST_F(CambiosTablas, PausedServiceHoldsNothingOfTheDatabaseSoATableItReadCanBeDropped) {
    std::vector<std::thread> motores;
    for (int m = 0; m < 4; ++m) {
        motores.emplace_back([this] {
            const std::string sesion = NuevaSesion();
            for (int i = 0; i < 20; ++i) Regimenes(sesion);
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
}

}  // namespace
}  // namespace vivi
