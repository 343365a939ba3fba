// Who gets in when the service has a client password, and how refusals are logged.
#include "core/service/credencial_clientes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/ini/ini_file.h"
#include "core/ini/password_guardada.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;

// The Authorization header of a Basic "user:password".
std::string Basic(const std::string& credenciales) {
    return "Basic " + CodificarPassword(credenciales).substr(kPrefijoPassword.size());
}

NombresMetodos MetodosPersonal() { return {"GetListaBD", "LoginBDString"}; }

std::size_t Rechazos(const test::RecordingLogger& log) {
    std::size_t n = 0;
    for (const auto& l : log.service())
        if (l.texto.starts_with("Petición rechazada sin la contraseña de cliente: ")) ++n;
    return n;
}

struct Caso {
    const char* nombre;
    std::string authorization;
    const char* metodo;
    bool admitida;
};

TEST(CredencialClientes, OnlyTheRightPasswordOrTheStaffAppOnItsOwnMethodsGetIn) {
    test::RecordingLogger log;
    CredencialClientes c(log, "s3cr\xC3\xA9t:x", MetodosPersonal());
    ASSERT_TRUE(c.Activa());
    for (const Caso& k : std::initializer_list<Caso>{
             {"right password", Basic("web:s3cr\xC3\xA9t:x"), "AnularReservaWeb", true},
             {"right password, any user", Basic(":s3cr\xC3\xA9t:x"), "GetDatosCliente", true},
             {"right password, close", Basic("web:s3cr\xC3\xA9t:x"), "", true},
             {"no header", "", "GetRegimenesJSON", false},
             {"no password", Basic("web:"), "GetRegimenesJSON", false},
             {"user only", Basic("web"), "GetRegimenesJSON", false},
             {"wrong password", Basic("web:mala"), "GetRegimenesJSON", false},
             {"a prefix of it", Basic("web:s3cr\xC3\xA9t"), "GetRegimenesJSON", false},
             {"it and more", Basic("web:s3cr\xC3\xA9t:x "), "GetRegimenesJSON", false},
             {"not Basic", "Bearer s3cr\xC3\xA9t:x", "GetRegimenesJSON", false},
             {"close without it", "", "", false},
             {"staff app, its method", Basic("VSMB:"), "GetListaBD", true},
             {"staff app, name in any case", Basic("VSMB:"), "loginbdstring", true},
             {"staff app, close", Basic("VSMB:"), "", true},
             {"staff app, booking method", Basic("VSMB:"), "GetDatosCliente", false},
             {"staff app, POST form", Basic("VSMB:"), "updateGetListaBD", false},
             {"staff app with it, booking method", Basic("VSMB:s3cr\xC3\xA9t:x"), "GetDatosCliente",
              true},
             {"staff user in other case", Basic("vsmb:"), "GetListaBD", false},
         }) {
        EXPECT_EQ(c.Admite(k.authorization, "10.0.0.1", k.metodo), k.admitida) << k.nombre;
    }
}

TEST(CredencialClientes, WithoutAPasswordEveryoneGetsInAndTheServerHasNoCheck) {
    test::RecordingLogger log;
    auto c = std::make_shared<CredencialClientes>(log, "", MetodosPersonal());
    EXPECT_FALSE(c->Activa());
    EXPECT_TRUE(c->Admite("", "10.0.0.1", "GetDatosCliente"));
    EXPECT_FALSE(static_cast<bool>(ConCredencial({}, c).admit));
    EXPECT_TRUE(log.service().empty());

    auto activa = std::make_shared<CredencialClientes>(log, "clave", MetodosPersonal());
    const auto hooks = ConCredencial({}, activa);
    ASSERT_TRUE(static_cast<bool>(hooks.admit));
    EXPECT_EQ(hooks.realm, "VivizodOvo");
    EXPECT_TRUE(hooks.admit(Basic("web:clave"), "10.0.0.1", "GetRegimenes"));
    EXPECT_FALSE(hooks.admit(Basic("web:otra"), "10.0.0.1", "GetRegimenes"));
}

TEST(CredencialClientes, ReadsTheStoredFormAndABrokenValueLetsOnlyTheStaffAppIn) {
    struct CasoIni {
        const char* guardada;
        bool activa;
        const char* entra;  // a password that gets in, "" for none
    };
    for (const CasoIni& k : std::initializer_list<CasoIni>{
             {nullptr, false, ""},
             {"", false, ""},
             {"b64:Y2xhdmU=", true, "clave"},
             {"a mano", true, "a mano"},
             {"b64:%%%", true, ""},
         }) {
        test::TempDir dir;
        TIniFile ini(dir.path() / "VivizodOvo.ini");
        if (k.guardada) ini.WriteString("Server", "PasswordClientes", k.guardada);
        test::RecordingLogger log;
        const auto c = CredencialClientes::Leer(log, ini, MetodosPersonal());
        const std::string que = k.guardada ? k.guardada : "(missing)";
        EXPECT_EQ(c->Activa(), k.activa) << que;
        if (!k.activa) continue;
        if (*k.entra) {
            EXPECT_TRUE(c->Admite(Basic(std::string("web:") + k.entra), "10.0.0.1", "X")) << que;
        }
        EXPECT_FALSE(c->Admite(Basic("web:"), "10.0.0.1", "X")) << que;
        EXPECT_FALSE(c->Admite(Basic("web:b64:%%%"), "10.0.0.1", "X")) << que;
        EXPECT_TRUE(c->Admite(Basic("VSMB:"), "10.0.0.1", "GetListaBD")) << que;
        const bool rota = *k.entra == '\0';
        EXPECT_EQ(!log.service().empty() && log.service().front().nivel == kError &&
                      log.service().front().texto.find("PasswordClientes mal codificada") !=
                          std::string::npos,
                  rota)
            << que;
    }
}

class RegistroRechazos : public testing::Test {
  protected:
    void SetUp() override { clock::SetNowForTesting(inicio_); }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }
    void Pasan(std::chrono::seconds s) { clock::SetNowForTesting(inicio_ += s); }
    bool Rechaza(const std::string& ip) { return !c_.Admite(Basic("web:mala"), ip, "X"); }

    clock::TimePoint inicio_ = std::chrono::system_clock::from_time_t(1'800'000'000);
    test::RecordingLogger log_;
    CredencialClientes c_{log_, "clave", MetodosPersonal()};
};

TEST_F(RegistroRechazos, OneLinePerAddressAndMinute) {
    ASSERT_TRUE(Rechaza("10.0.0.1"));
    ASSERT_TRUE(Rechaza("10.0.0.1"));
    EXPECT_EQ(Rechazos(log_), 1u);
    ASSERT_EQ(log_.service().size(), 1u);
    EXPECT_EQ(log_.service()[0].nivel, kAviso);
    EXPECT_EQ(log_.service()[0].texto, "Petición rechazada sin la contraseña de cliente: 10.0.0.1");

    Rechaza("10.0.0.2");
    EXPECT_EQ(Rechazos(log_), 2u);
    Pasan(59s);
    Rechaza("10.0.0.1");
    EXPECT_EQ(Rechazos(log_), 2u);
    Pasan(1s);
    Rechaza("10.0.0.1");
    EXPECT_EQ(Rechazos(log_), 3u);

    // A clock set back does not silence an address.
    clock::SetNowForTesting(inicio_ - 1h);
    Rechaza("10.0.0.1");
    EXPECT_EQ(Rechazos(log_), 4u);
}

TEST_F(RegistroRechazos, TheAddressTableStaysBoundedAndForgetsOldAddresses) {
    const std::size_t n = CredencialClientes::kMaxDirecciones + 100;
    for (std::size_t i = 0; i < n; ++i)
        Rechaza("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    EXPECT_EQ(c_.DireccionesRecordadas(), CredencialClientes::kMaxDirecciones);
    EXPECT_EQ(Rechazos(log_), CredencialClientes::kMaxDirecciones);

    Pasan(61s);
    Rechaza("10.9.9.9");
    EXPECT_EQ(c_.DireccionesRecordadas(), 1u);
    EXPECT_EQ(Rechazos(log_), CredencialClientes::kMaxDirecciones + 1);
}

// The server asks from every worker thread at once: each address is still logged once.
TEST_F(RegistroRechazos, ConcurrentRefusalsLogEachAddressOnce) {
    std::vector<std::thread> hilos;
    for (int h = 0; h < 8; ++h) {
        hilos.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                Rechaza("10.2.0." + std::to_string(i % 20));
                c_.Admite(Basic("web:clave"), "10.2.0.1", "X");
            }
        });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(Rechazos(log_), 20u);
    EXPECT_EQ(c_.DireccionesRecordadas(), 20u);
}

}  // namespace
}  // namespace vivi
