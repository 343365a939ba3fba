// The real program behind the hotel's own proxy (a client at 127.0.0.1 named in
// [Server] ProxiesDeConfianza standing for it), called over HTTPS: a client named by the
// proxy counts as itself, and a peer that is not the proxy cannot pass for another client.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/ini/password_guardada.h"
#include "proceso.h"
#include "support/cabecera_proxy.h"
#include "support/carpeta_servicio.h"
#include "support/conexion_cruda.h"
#include "support/https_client.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using test::EsperarA;
using test::Veces;

constexpr const char* kPassword = "pase del motor";
const std::string kProxy = "127.0.0.1";

// How the proxy tells the service whom a request is from.
enum class Via { kReenviada, kProxyV1, kProxyV2 };

class ProxiesDeConfianza : public testing::Test {
  protected:
    void SetUp() override {
        carpeta_.ConCertificado();
        carpeta_.EscribirIni("DB Access", "BD", carpeta_.BDHotel().string());
        carpeta_.EscribirIni("Server", "PasswordClientes", CodificarPassword(kPassword));
        carpeta_.EscribirIni("Server", "ProxiesDeConfianza", kProxy + ", proxy.hotel.lan");
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, carpeta_);
        ASSERT_TRUE(EsperarA([&] { return Veces(carpeta_.TextoLog(), "Iniciando servicio") > 0; }));
        ASSERT_TRUE(EsperarA([&] { return Directa(kProxy, "", "").status != 0; }));
    }

    test::HttpsRequest Peticion(const std::string& desde, const std::string& password) const {
        test::HttpsRequest r;
        r.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                "/cloud/service/TVivizodOvo/Conectado/";
        r.user = "web";
        r.password = password;
        r.local_address = desde;
        r.timeout_ms = 10000;
        return r;
    }
    // A call from `desde` itself, with an X-Forwarded-For of its own writing when given.
    test::HttpsResponse Directa(const std::string& desde, const std::string& password,
                                const std::string& reenviada) const {
        auto r = Peticion(desde, password);
        if (!reenviada.empty()) r.headers.push_back("X-Forwarded-For: " + reenviada);
        return test::HttpsCall(r);
    }
    // A call of `cliente` through the proxy: on a connection of the proxy's kept pool with
    // X-Forwarded-For, or on a connection of its own that a PROXY header names it on.
    // The status of the answer, 0 for none.
    long PorElProxy(Via via, const std::string& cliente, const std::string& password) {
        if (via == Via::kReenviada) {
            auto r = Peticion(kProxy, password);
            r.headers.push_back("X-Forwarded-For: 203.0.113.1, " + cliente);
            return pool_.Call(r).status;
        }
        return Cruda(
            kProxy,
            via == Via::kProxyV1 ? test::CabeceraProxyV1(cliente) : test::CabeceraProxyV2(cliente),
            password);
    }
    // A call on a connection by hand from `desde`, with `antes` sent ahead of TLS.
    long Cruda(const std::string& desde, const std::string& antes, const std::string& password) {
        test::ConexionCruda c(puerto_, desde);
        c.EnviarBytes(antes);
        if (!c.Saludar()) return 0;
        const std::string credencial = "web:" + password;
        if (!c.Escribir("GET /cloud/service/TVivizodOvo/Conectado/ HTTP/1.1\r\nHost: hotel\r\n"
                        "Authorization: Basic " +
                        Base64(credencial) + "\r\nConnection: close\r\n\r\n"))
            return 0;
        const std::string respuesta = c.LeerRespuesta(10s);
        if (!respuesta.starts_with("HTTP/1.1 ")) return 0;
        return std::stol(respuesta.substr(9, 3));
    }
    static std::string Base64(const std::string& s) {
        static constexpr char kTabla[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < s.size(); i += 3) {
            unsigned n = static_cast<unsigned char>(s[i]) << 16;
            if (i + 1 < s.size()) n |= static_cast<unsigned char>(s[i + 1]) << 8;
            if (i + 2 < s.size()) n |= static_cast<unsigned char>(s[i + 2]);
            out += kTabla[n >> 18 & 63];
            out += kTabla[n >> 12 & 63];
            out += i + 1 < s.size() ? kTabla[n >> 6 & 63] : '=';
            out += i + 2 < s.size() ? kTabla[n & 63] : '=';
        }
        return out;
    }
    static std::string Bloqueada(const std::string& direccion) {
        return "Contrase\xF1"
               "a de cliente desde " +
               direccion + " bloqueada";
    }

    test::CarpetaServicio carpeta_;
    int puerto_ = 0;
    std::optional<test::Proceso> proceso_;
    test::HttpsClient pool_;  // the proxy's kept connection
};

// Before, every client reached the service from the proxy's address: a stranger's five
// wrong passwords shut the booking engine out with it.
TEST_F(ProxiesDeConfianza, AStrangersWrongPasswordsThroughTheProxyLockOutOnlyTheStranger) {
    EXPECT_EQ(Veces(carpeta_.TextoLog(), "\"proxy.hotel.lan\" no es una direcci\xF3n ni una red"),
              1u)
        << carpeta_.TextoLog();
    struct Caso {
        Via via;
        const char* extrano;
    };
    for (const Caso& c : {Caso{Via::kReenviada, "192.0.2.61"}, Caso{Via::kProxyV1, "192.0.2.62"},
                          Caso{Via::kProxyV2, "2001:db8:63::1"}}) {
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(PorElProxy(c.via, c.extrano, "pase " + std::to_string(i)), 401) << c.extrano;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(PorElProxy(c.via, "192.0.2.10", kPassword), 200) << c.extrano << " " << i;
        EXPECT_EQ(PorElProxy(c.via, c.extrano, kPassword), 401) << c.extrano;
    }
    const std::string log = carpeta_.TextoLog();
    EXPECT_EQ(Veces(log, Bloqueada("192.0.2.61")), 1u) << log;
    EXPECT_EQ(Veces(log, Bloqueada("192.0.2.62")), 1u) << log;
    EXPECT_EQ(Veces(log, Bloqueada("2001:db8:63::/64")), 1u) << log;
    EXPECT_EQ(Veces(log, "bloqueada"), 3u) << log;
    EXPECT_GT(Veces(log, "Conexi\xF3n establecida: 192.0.2.10"), 0u) << log;
    EXPECT_EQ(Veces(log, "Conexi\xF3n establecida: 127.0.0.1"), 0u) << log;
}

// A peer that is not a trusted proxy is its own client whatever it writes: its guesses
// lock its own address, a header naming another client does not get it in, and a PROXY
// header from it is no header at all.
TEST_F(ProxiesDeConfianza, FromAPeerNotTrustedTheHeadersChangeNothing) {
    const std::string extrano = "127.0.0.2";
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(
            Directa(extrano, "pase " + std::to_string(i), "192.0.2." + std::to_string(i)).status,
            401);
    }
    EXPECT_EQ(Directa(extrano, kPassword, "192.0.2.10").status, 401);
    EXPECT_EQ(Cruda(extrano, test::CabeceraProxyV1("192.0.2.10"), kPassword), 0);
    EXPECT_EQ(PorElProxy(Via::kReenviada, "192.0.2.10", kPassword), 200);
    EXPECT_EQ(Directa("127.0.0.3", kPassword, extrano).status, 200);
    const std::string log = carpeta_.TextoLog();
    EXPECT_EQ(Veces(log, Bloqueada(extrano)), 1u) << log;
    EXPECT_EQ(Veces(log, "bloqueada"), 1u) << log;
}

}  // namespace
}  // namespace vivi
