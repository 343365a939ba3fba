// The real program with a client password in its settings, called over HTTPS.
#include <gtest/gtest.h>

#include <string>

#include "core/ini/password_guardada.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/https_client.h"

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
        puerto_ = test::PuertoLibre();
        carpeta_.EscribirIni("Server", "HttpPort", std::to_string(puerto_));
        carpeta_.EscribirIni("DB Access", "BD", carpeta_.BDHotel().string());
        carpeta_.EscribirIni("Server", "PasswordClientes", CodificarPassword("pase del motor"));
        proceso_.emplace(std::vector<std::string>{"--appdata", carpeta_.AppData().string()});
        ASSERT_TRUE(
            EsperarA([&] { return Cuenta(carpeta_.TextoLog(), "Iniciando servicio") > 0; }));
        ASSERT_TRUE(EsperarA([&] { return Llamar("Conectado", "VSMB", "").status != 0; }));
    }
    test::HttpsResponse Llamar(const std::string& metodo, const std::string& user,
                               const std::string& password) const {
        test::HttpsRequest r;
        r.url = "https://127.0.0.1:" + std::to_string(puerto_) + "/cloud/service/TVivizodOvo/" +
                metodo + "/";
        r.user = user;
        r.password = password;
        r.timeout_ms = 10000;
        return HttpsCall(r);
    }

    CarpetaServicio carpeta_;
    int puerto_ = 0;
    std::optional<Proceso> proceso_;
};

TEST_F(PasswordClientes, OnlyTheBookingEngineWithThePasswordAndTheStaffAppGetIn) {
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

}  // namespace
}  // namespace vivi
