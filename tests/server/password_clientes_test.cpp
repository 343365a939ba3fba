// The real program with a client password in its settings, called over HTTPS.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/config/comma_text.h"
#include "core/ini/password_guardada.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/https_client.h"
#include "support/product_db.h"

namespace vivi {
namespace {

using test::CarpetaServicio;
using test::EsperarA;
using test::HttpsCall;
using test::Proceso;

std::size_t Cuenta(const std::string& texto, const std::string& parte) {
    std::size_t n = 0;
    for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
    return n;
}

class PasswordClientes : public testing::Test {
  protected:
    void SetUp() override {
        carpeta_.ConCertificado();
        carpeta_.EscribirIni("DB Access", "BD", bd_.string());
        carpeta_.EscribirIni("Server", "PasswordClientes", CodificarPassword("pase del motor"));
    }
    void Arrancar() {
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, carpeta_);
        ASSERT_TRUE(
            EsperarA([&] { return Cuenta(carpeta_.TextoLog(), "Iniciando servicio") > 0; }));
        ASSERT_TRUE(EsperarA([&] { return Llamar("Conectado", "VSMB", "").status != 0; }));
    }
    // The staff app's database list: the hotel database as "Hotel".
    void ConListaPersonal() const {
        const auto sistema = carpeta_.Datos() / "data" / "VESTORA.SISTEMA.FDB";
        std::filesystem::create_directories(sistema.parent_path());
        std::filesystem::copy_file(test::SampleSystemDb(), sistema);
        test::WriteDatabaseList(sistema, {CommaTextJoin({"Hotel", "0.0.0.0", bd_.string()})});
    }
    test::HttpsResponse Llamar(const std::string& metodo, const std::string& user,
                               const std::string& password, const std::string& sesion = "") const {
        test::HttpsRequest r;
        r.url = "https://127.0.0.1:" + std::to_string(puerto_) + "/cloud/service/TVivizodOvo/" +
                metodo + "/";
        r.user = user;
        r.password = password;
        r.timeout_ms = 10000;
        if (!sesion.empty()) r.headers.push_back("Pragma: dssession=" + sesion);
        return HttpsCall(r);
    }
    static std::string Sesion(const test::HttpsResponse& r) {
        const auto it = r.headers.find("pragma");
        if (it == r.headers.end()) return "";
        const auto ini = it->second.find("dssession=") + 10;
        return it->second.substr(ini, it->second.find(',', ini) - ini);
    }

    CarpetaServicio carpeta_;
    const std::filesystem::path bd_ = carpeta_.BDHotel();
    int puerto_ = 0;
    std::optional<Proceso> proceso_;
};

TEST_F(PasswordClientes, OnlyTheBookingEngineWithThePasswordAndTheStaffAppGetIn) {
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    const std::string conexion = "Conexi\xF3n establecida: ";
    const std::string rechazo =
        "Petici\xF3n rechazada sin la contrase\xF1"
        "a de cliente: 127.0.0.1";
    const auto conexiones = Cuenta(carpeta_.TextoLog(), conexion);
    struct Caso {
        const char* llamada;
        const char* user;
        const char* password;
        long status;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"GetRegimenesJSON", "", "", 401},
             {"GetRegimenesJSON", "web", "", 401},
             {"GetRegimenesJSON", "web", "pase del", 401},
             {"GetDatosCliente/1", "VSMB", "", 401},
             {"AnularReservaWeb/R0000001/prueba", "VSMB", "", 401},
             {"GetListaBD", "VSMB", "", 200},
             {"GetRegimenesJSON", "web", "pase del motor", 200},
         }) {
        const std::string que = std::string(c.llamada) + " " + c.user + ":" + c.password;
        auto r = Llamar(c.llamada, c.user, c.password);
        EXPECT_EQ(r.status, c.status) << que << ": " << r.body;
        if (c.status == 401) {
            EXPECT_EQ(r.headers["www-authenticate"], "Basic realm=\"VivizodOvo\"") << que;
            EXPECT_FALSE(r.headers.contains("pragma")) << que;
        } else {
            EXPECT_FALSE(r.headers["pragma"].empty()) << que;
            EXPECT_TRUE(r.body.starts_with("{\"result\"")) << que << ": " << r.body;
        }
    }
    // The one session that opened a database connection is the booking engine's with
    // the password; the five refusals from this address made one log line.
    EXPECT_EQ(Cuenta(carpeta_.TextoLog(), conexion), conexiones + 1) << carpeta_.TextoLog();
    EXPECT_EQ(Cuenta(carpeta_.TextoLog(), rechazo), 1u) << carpeta_.TextoLog();
    EXPECT_EQ(Cuenta(carpeta_.TextoLog(), "Error del servidor"), 0u) << carpeta_.TextoLog();
}

// A client that opens a session on every call, as the staff app and without the password,
// ends no session that has proven itself: neither the booking engine's, opened with the
// password, nor the staff app's once its user has logged in.
TEST_F(PasswordClientes, AFloodOfNewSessionsLeavesTheProvenOnesWorking) {
    // A table of 100, so that the flood needs fewer calls to overrun it.
    carpeta_.EscribirIni("Server", "MaxSesiones", "100");
    ConListaPersonal();
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    const auto web = Llamar("GetRegimenesJSON", "web", "pase del motor");
    ASSERT_EQ(web.status, 200) << web.body;
    const std::string idWeb = Sesion(web);
    const std::string idStaff = Sesion(Llamar("GetListaBD", "VSMB", ""));
    ASSERT_FALSE(idStaff.empty());
    const auto login = Llamar("LoginBDString/Hotel/0/admin/admin/x", "VSMB", "", idStaff);
    ASSERT_EQ(login.body, R"({"result":["x",0]})");

    // 160 new sessions, more than the table holds, from 8 clients at once.
    constexpr int kClientes = 8, kLlamadas = 20;
    std::vector<std::vector<test::HttpsResponse>> respuestas(kClientes);
    std::vector<std::thread> clientes;
    for (int c = 0; c < kClientes; ++c) {
        clientes.emplace_back([&, c] {
            for (int i = 0; i < kLlamadas; ++i)
                respuestas[c].push_back(Llamar("Conectado", "VSMB", ""));
        });
    }
    for (auto& t : clientes) t.join();
    for (const auto& rs : respuestas)
        for (const auto& r : rs) ASSERT_EQ(r.body, R"({"result":[true]})");

    // The flood's own first sessions made room for its last ones.
    EXPECT_EQ(Llamar("Conectado", "VSMB", "", Sesion(respuestas[0][0])).status, 403);
    const auto staff = Llamar("GetConfiguracionVestora/x", "VSMB", "", idStaff);
    EXPECT_EQ(staff.status, 200) << staff.body;
    EXPECT_EQ(Sesion(staff), idStaff);
    EXPECT_TRUE(staff.body.starts_with(R"({"result":["x",)")) << staff.body;
    const auto web2 = Llamar("GetRegimenesJSON", "web", "pase del motor", idWeb);
    EXPECT_EQ(web2.status, 200) << web2.body;
    EXPECT_EQ(Sesion(web2), idWeb);
    EXPECT_EQ(Cuenta(carpeta_.TextoLog(), "Sesi\xF3n rechazada"), 0u);
}

}  // namespace
}  // namespace vivi
