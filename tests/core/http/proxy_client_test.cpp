// The server behind the hotel's own proxies: each request counts as its client's, whom a
// trusted proxy names (X-Forwarded-For, a PROXY header), and what any other peer writes
// there changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "support/cabecera_proxy.h"
#include "support/conexion_cruda.h"
#include "support/esperar.h"
#include "test_server.h"

namespace vivi::http {
namespace {

using namespace std::chrono_literals;
using test::CabeceraProxyV1;
using test::CabeceraProxyV2;
using test::ConexionCruda;
using test::EsperarA;
using test::HttpsRequest;
using test::TestServer;

// The client address of every request, as the rules per address get it (the admission
// check sees each request's), and that of every session opened.
class Direcciones {
  public:
    void Anotar(const std::string& que) {
        std::lock_guard lock(mu_);
        vistas_.push_back(que);
    }
    std::string Ultima() {
        std::lock_guard lock(mu_);
        return vistas_.empty() ? "" : vistas_.back();
    }
    bool Vista(const std::string& que) {
        std::lock_guard lock(mu_);
        return std::find(vistas_.begin(), vistas_.end(), que) != vistas_.end();
    }
    std::function<void(ServerHooks&)> Hooks() {
        return [this](ServerHooks& h) {
            h.admit = [this](std::string_view, const std::string& ip, std::string_view) {
                Anotar(ip);
                return Admission::kAdmitted;
            };
            h.on_connect = [this, inner = h.on_connect](Session& s) {
                Anotar("sesion:" + s.client_ip());
                inner(s);
            };
        };
    }

  private:
    std::mutex mu_;
    std::vector<std::string> vistas_;
};

std::string Peticion(const std::string& reenviada) {
    std::string r = "GET /cloud/service/TVivizodOvo/Nada/ HTTP/1.1\r\nHost: hotel\r\n";
    if (!reenviada.empty()) r += "X-Forwarded-For: " + reenviada + "\r\n";
    return r + "Connection: close\r\n\r\n";
}

// One connection of a proxy's kept pool carries requests of many clients one after
// another: each counts as its own.
TEST(ProxyClient, ThroughATrustedProxyEachRequestCountsAsTheClientItNames) {
    Direcciones vistas;
    TestServer s(
        [](ServerSettings& st) { st.trusted_proxies = TrustedProxies::Parse("127.0.0.1"); },
        vistas.Hooks());
    test::HttpsClient pool;
    struct Caso {
        const char* desde;
        const char* reenviada;
        const char* cliente;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"127.0.0.1", "203.0.113.5, 192.0.2.66", "192.0.2.66"},
             {"127.0.0.1", "192.0.2.77", "192.0.2.77"},
             {"127.0.0.1", "", "127.0.0.1"},
             {"127.0.0.1", "[2001:db8:77::5]:443", "2001:db8:77::5"},
             {"127.0.0.2", "192.0.2.66", "127.0.0.2"},
         }) {
        HttpsRequest r;
        r.url = s.Url("TVivizodOvo/Nada/");
        r.local_address = c.desde;
        if (*c.reenviada != '\0')
            r.headers.push_back(std::string("X-Forwarded-For: ") + c.reenviada);
        const auto respuesta =
            std::string(c.desde) == "127.0.0.1" ? pool.Call(r) : test::HttpsCall(r);
        EXPECT_EQ(respuesta.status, 200) << c.reenviada;
        EXPECT_EQ(vistas.Ultima(), std::string("sesion:") + c.cliente)
            << c.desde << " " << c.reenviada;
    }
}

TEST(ProxyClient, APROXYHeaderFromATrustedPeerNamesTheConnectionsClient) {
    Direcciones vistas;
    TestServer s(
        [](ServerSettings& st) {
            st.trusted_proxies = TrustedProxies::Parse("127.0.0.1");
            st.request_head_timeout = 1s;
        },
        vistas.Hooks());
    const std::string local("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16);
    struct Caso {
        const char* que;
        const char* desde;
        std::string cabecera;
        const char* reenviada;
        const char* cliente;  // "" when the connection is closed unanswered
    };
    for (const Caso& c : std::vector<Caso>{
             {"v1", "127.0.0.1", CabeceraProxyV1("192.0.2.88"), "", "192.0.2.88"},
             {"v2 IPv6", "127.0.0.1", CabeceraProxyV2("2001:db8::5"), "", "2001:db8::5"},
             // A client named by the header is no proxy: what it writes is its own.
             {"v2, then a forwarded-for", "127.0.0.1", CabeceraProxyV2("192.0.2.88"), "192.0.2.1",
              "192.0.2.88"},
             {"none: plain TLS", "127.0.0.1", "", "192.0.2.1", "192.0.2.1"},
             {"LOCAL: the proxy's own", "127.0.0.1", local, "", "127.0.0.1"},
             {"malformed", "127.0.0.1", "PROXY TCP4 192.0.2.88 x 1 2\r\n", "", ""},
             {"twice", "127.0.0.1", CabeceraProxyV1("192.0.2.1") + CabeceraProxyV1("192.0.2.2"), "",
              ""},
             {"from a peer not trusted", "127.0.0.2", CabeceraProxyV1("192.0.2.88"), "", ""},
         }) {
        ConexionCruda conexion(s.server().port(), c.desde);
        if (!c.cabecera.empty()) conexion.EnviarBytes(c.cabecera);
        if (*c.cliente == '\0') {
            EXPECT_FALSE(conexion.Saludar()) << c.que;
            continue;
        }
        ASSERT_TRUE(conexion.Saludar()) << c.que;
        ASSERT_TRUE(conexion.Escribir(Peticion(c.reenviada))) << c.que;
        EXPECT_TRUE(conexion.LeerRespuesta(10s).starts_with("HTTP/1.1 200")) << c.que;
        EXPECT_EQ(vistas.Ultima(), std::string("sesion:") + c.cliente) << c.que;
    }
    // A header that never ends is not waited for past the time of a request's head.
    ConexionCruda lenta(s.server().port(), "127.0.0.1");
    lenta.EnviarBytes("PROXY TCP4 192.0.2.");
    EXPECT_TRUE(lenta.CerradaPorElServicio(5s));
}

// Rules per connection: a trusted proxy's connections carry many clients and none of them
// counts them; a connection whose client a PROXY header names counts as that client's, for
// its share of the open ones and its rate of new ones, and the log's counts name it.
TEST(ProxyClient, ConnectionsCountAsTheClientThatAPROXYHeaderNames) {
    std::mutex mu;
    std::vector<std::string> dichas;
    TestServer s(
        [](ServerSettings& st) {
            st.trusted_proxies = TrustedProxies::Parse("127.0.0.1");
            st.max_connections_per_address = 2;
            st.max_new_connections_per_second = 1;  // bursts of 10
        },
        [&](ServerHooks& h) {
            h.on_connections_refused = [&](const std::string& a, std::uint64_t n, std::size_t) {
                std::lock_guard lock(mu);
                dichas.push_back("nuevas " + a + " " + std::to_string(n));
            };
            h.on_connections_cut = [&](const std::string& a, std::uint64_t n, std::size_t,
                                       std::size_t) {
                std::lock_guard lock(mu);
                dichas.push_back("sitio " + a + " " + std::to_string(n));
            };
        });
    const int port = s.server().port();
    std::vector<ConexionCruda> proxy;
    for (int i = 0; i < 12; ++i) {
        proxy.emplace_back(port, "127.0.0.1");
        ASSERT_TRUE(proxy.back().Saludar()) << i;
    }
    // Its share: a third connection of the same client closes the first.
    std::vector<ConexionCruda> uno;
    for (int i = 0; i < 3; ++i) {
        uno.emplace_back(port, "127.0.0.1");
        uno.back().EnviarBytes(CabeceraProxyV1("192.0.2.1"));
        ASSERT_TRUE(uno.back().Saludar()) << i;
    }
    EXPECT_TRUE(uno[0].CerradaPorElServicio(5s));
    // Its rate: past the burst, new connections close before their handshake.
    std::vector<ConexionCruda> dos;
    int cerradas = 0;
    for (int i = 0; i < 12; ++i) {
        dos.emplace_back(port, "127.0.0.1");
        dos.back().EnviarBytes(CabeceraProxyV2("192.0.2.2"));
        if (!dos.back().Saludar()) ++cerradas;
    }
    EXPECT_GE(cerradas, 1);
    for (auto& p : proxy) EXPECT_FALSE(p.CerradaPorElServicio(0ms));
    EXPECT_FALSE(uno[1].CerradaPorElServicio(0ms));
    EXPECT_FALSE(uno[2].CerradaPorElServicio(0ms));
    s.server().Stop();
    std::lock_guard lock(mu);
    std::sort(dichas.begin(), dichas.end());
    EXPECT_EQ(dichas, (std::vector<std::string>{
                          "nuevas 192.0.2.2 " + std::to_string(cerradas),
                          "sitio 192.0.2.1 1",
                          "sitio 192.0.2.2 " + std::to_string(12 - cerradas - 2),
                      }));
}

}  // namespace
}  // namespace vivi::http
