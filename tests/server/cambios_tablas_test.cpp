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

    // Each statement committed on its own, as an upgrade script does, or all of them in
    // one transaction (`juntas`). Returns the id of the attachment that ran them: any
    // attachment made after the change has a larger one.
    int64_t Ejecutar(std::initializer_list<const char*> sentencias, bool juntas = false) {
        auto bd = db::Attachment::Attach(Servidor());
        std::optional<db::Transaction> tx;
        for (const char* sql : sentencias) {
            if (!tx) tx.emplace(bd);
            db::Query q(*tx);
            q.Add(sql);
            q.Execute();
            if (!juntas) {
                tx->Commit();
                tx.reset();
            }
        }
        if (tx) tx->Commit();
        return Conexion(bd);
    }

    static int64_t Conexion(db::Attachment& bd) {
        db::Transaction tx(bd);
        db::Query q(tx);
        q.Add("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        q.Open();
        return q.FieldByIndex(0).AsInt64();
    }

    // Whether the statements the service keeps for the engines' calls were all prepared on
    // attachments made after the one with id `marca`: nothing prepared before a change is
    // left to follow the next one by chance.
    bool PreparadasTras(int64_t marca) {
        auto bd = db::Attachment::Attach(Servidor());
        db::Transaction tx(bd);
        db::Query q(tx);
        q.Add("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID < :MARCA");
        q.Add("AND (MON$SQL_TEXT STARTING WITH 'SELECT REGIMEN_'");
        q.Add("OR MON$SQL_TEXT STARTING WITH 'SELECT * FROM CLIENTE')");
        q.SetInteger("MARCA", marca);
        q.Open();
        return q.FieldByIndex(0).AsInt64() == 0;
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

    // A method's JSON text as the booking engine reads it; an error reply throws.
    http::Json Lista(const std::string& metodo, const std::string& sesion) {
        const auto r = Llamar(metodo, sesion);
        const auto json = http::Json::parse(r.body, nullptr, false);
        if (r.status != 200 || !json.contains("result")) {
            throw std::runtime_error(std::to_string(r.status) + " " + r.body);
        }
        return http::Json::parse(json["result"][0].get<std::string>());
    }

    // The boarding plans and the first customer's names, as one booking engine reads them.
    std::string Respuesta(const std::string& sesion) {
        std::string texto;
        const http::Json regimenes = Lista("GetRegimenesJSON", sesion);
        for (const auto& regimen : regimenes.at("REGIMENES")) {
            texto += regimen.at("REGIMEN_").get<std::string>() + ":" +
                     regimen.at("NOMBRE_REGIMEN").get<std::string>() + ":" +
                     regimen.at("DESAYUNO").get<std::string>() + ":" +
                     regimen.at("COMIDA").get<std::string>() + ";";
        }
        const auto cliente = Lista("GetDatosCliente/1", sesion).at("DATOS DEL CLIENTE").at(0);
        return texto + "|" + cliente.at("NOMBRE").get<std::string>() + ":" +
               cliente.at("APELLIDO1").get<std::string>();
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
        // Committed at once: between two renames committed apart, a column is missing, and
        // a call that prepares its statement then fails as the product's own would.
        bool juntas = false;
    };
    const Cambio cambios[] = {
        {"a column dropped and added again with new values",
         {"ALTER TABLE REGIMEN DROP COMIDA", "ALTER TABLE REGIMEN ADD COMIDA VARCHAR(1)",
          "UPDATE REGIMEN SET COMIDA = 'Z'"},
         "AD:Alojamiento y desayuno:S:Z;MP:Media pensión:S:Z;PC:Pensión completa:S:Z;"
         "SA:Solo alojamiento:N:Z;|José Ángel:Núñez"},
        {"a column widened and a longer value stored",
         {"ALTER TABLE REGIMEN ALTER REGIMEN TYPE VARCHAR(200)",
          "UPDATE REGIMEN SET REGIMEN = RPAD('', 150, 'x') WHERE REGIMEN_ = 'SA'"},
         "AD:Alojamiento y desayuno:S:Z;MP:Media pensión:S:Z;PC:Pensión completa:S:Z;SA:" + largo +
             ":N:Z;|José Ángel:Núñez"},
        // An upgrade that changes a column's text: a new column filled first, then the two
        // renamed. Renames make no new format: kept statements would go on reading the old
        // column under the name.
        {"a new column added and filled with the new text",
         {"ALTER TABLE REGIMEN ADD REGIMEN_N VARCHAR(100)",
          "UPDATE REGIMEN SET REGIMEN_N = 'Régimen ' || REGIMEN_"},
         "AD:Alojamiento y desayuno:S:Z;MP:Media pensión:S:Z;PC:Pensión completa:S:Z;SA:" + largo +
             ":N:Z;|José Ángel:Núñez"},
        {"the old column renamed away and the new one given its name",
         {"ALTER TABLE REGIMEN ALTER REGIMEN TO REGIMEN_OLD",
          "ALTER TABLE REGIMEN ALTER REGIMEN_N TO REGIMEN"},
         "AD:Régimen AD:S:Z;MP:Régimen MP:S:Z;PC:Régimen PC:S:Z;SA:Régimen SA:N:Z;"
         "|José Ángel:Núñez",
         true},
        {"two columns swapped by renames in each of two tables",
         {"ALTER TABLE REGIMEN ALTER DESAYUNO TO CAMBIO",
          "ALTER TABLE REGIMEN ALTER COMIDA TO DESAYUNO",
          "ALTER TABLE REGIMEN ALTER CAMBIO TO COMIDA",
          "ALTER TABLE CLIENTE ALTER NOMBRE TO CAMBIO",
          "ALTER TABLE CLIENTE ALTER APELLIDO1 TO NOMBRE",
          "ALTER TABLE CLIENTE ALTER CAMBIO TO APELLIDO1"},
         "AD:Régimen AD:Z:S;MP:Régimen MP:Z:S;PC:Régimen PC:Z:S;SA:Régimen SA:Z:N;"
         "|Núñez:José Ángel",
         true},
    };

    // Four booking engines, each in a session of its own.
    std::vector<std::string> sesiones;
    for (int m = 0; m < 4; ++m) sesiones.push_back(NuevaSesion());
    test::LlamadasContinuas motores(sesiones.size(),
                                    [&](size_t m) { return Respuesta(sesiones[m]); });
    ASSERT_TRUE(test::EsperarA(
        [&] {
            return motores.TodasVen(
                "AD:Alojamiento y desayuno:S:N;MP:Media pensión:S:N;PC:Pensión completa:S:S;"
                "SA:Solo alojamiento:N:N;|José Ángel:Núñez");
        },
        15s))
        << motores.Respuestas();
    for (const Cambio& cambio : cambios) {
        SCOPED_TRACE(cambio.que);
        const int64_t marca = Ejecutar(cambio.sql, cambio.juntas);
        motores.Reiniciar();
        EXPECT_TRUE(test::EsperarA([&] { return motores.TodasVen(cambio.respuesta); }, 15s))
            << motores.Respuestas();
        EXPECT_LE(motores.MasFallos(), 1) << motores.Respuestas();
        // The next change then meets only statements prepared after this one.
        EXPECT_TRUE(test::EsperarA([&] { return PreparadasTras(marca); }, 15s));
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
