/*
 * Tests NoIpJob, which reads the public address from an echo page and sends it to an update
 * provider, against two plain-HTTP FakeService instances. The NoIp fixture writes the host, user,
 * encoded password and both addresses into the service's settings and sets replies under which a
 * run succeeds. Each test then calls ActualizarNoIp one or more times, changing the fakes' replies
 * between runs, and checks the requests each fake kept, the service log lines and UltimaIP. Two
 * tables cover each provider answer, with the line logged and whether the same address is sent
 * again, and echo pages that give no address. The last tests round-trip the stored password
 * encoding.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/http_post.h"
#include "channel/noip/noip_job.h"
#include "channel/noip/noip_password.h"
#include "support/loopback_https_server.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"

namespace vivi::channel {
namespace {

using Line = test::RecordingLogger::Line;

// The address follows the "Current IP Address:" marker and comes before the end of the page; the
// EcoSinDireccion cases show that a page missing either gives no address.
const std::string kPaginaEco =
    "<html><head><title>Current IP Check</title></head><body>Current IP Address: "
    "203.0.113.7</body></html>";
// The provider is set to its root "/", so the job appends the update path, with hostname first and
// myip second.
const std::string kUpdateEsperado = "/nic/update?hostname=casa.example.net&myip=203.0.113.7";
// "usuario:clave secreta" in base64.
const std::string kAuthEsperada = "Basic dXN1YXJpbzpjbGF2ZSBzZWNyZXRh";

// A plain-HTTP fake of an outside service that answers with whatever the test sets and
// keeps every request it received.
class FakeService {
  public:
    // Every request is stored and answered with a copy of response_, both under mu_, so Responder
    // can change the reply while the server is running.
    FakeService()
        : server_(
              [this](const test::LoopbackRequest& r) {
                  std::lock_guard lock(mu_);
                  requests_.push_back(r);
                  return response_;
              },
              std::nullopt) {}

    void Responder(test::LoopbackResponse r) {
        std::lock_guard lock(mu_);
        response_ = std::move(r);
    }
    // Returns a copy, so callers can look at the requests without holding the lock.
    std::vector<test::LoopbackRequest> Requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }
    test::LoopbackServer& server() { return server_; }

  private:
    // Mutable, so the const Requests can still lock it.
    mutable std::mutex mu_;
    test::LoopbackResponse response_;
    std::vector<test::LoopbackRequest> requests_;
    test::LoopbackServer server_;  // last: stops before the state it uses goes
};

test::LoopbackResponse Texto(unsigned status, std::string body) {
    return {status, "text/plain", std::move(body)};
}
// drop_connection makes the server close without answering; the job logs this as an "Error
// actualizando ip." line and tries again on the next run.
test::LoopbackResponse SinRespuesta() {
    test::LoopbackResponse r;
    r.drop_connection = true;
    return r;
}

// 100 MB streamed, with no length: the close ends it.
test::LoopbackResponse Enorme() {
    // 65,536 bytes repeated 1600 times is 104,857,600 bytes, sent with no length.
    test::LoopbackResponse r{200, "text/plain", std::string(64 * 1024, 'x')};
    r.repeat = 1600;
    r.announce_length = false;
    return r;
}

class NoIp : public testing::Test {
  protected:
    // settings_ is built from dir_.path(), which works because dir_ is declared, and so
    // constructed, before settings_.
    NoIp() : settings_(dir_.path()) {
        TIniFile& ini = settings_.IniServicio();
        ini.WriteString("No-Ip", "Host", "casa.example.net");
        ini.WriteString("No-Ip", "Usuario", "usuario");
        // The password is stored encoded; the job decodes it and sends it as the Basic credentials
        // kAuthEsperada.
        ini.WriteString("No-Ip", "Password", CodificarPasswordNoIp("clave secreta"));
        // One without a scheme, one with a final "/": both name the service's root.
        ini.WriteString("No-Ip", "EchoUrl", eco_.server().host());
        ini.WriteString("No-Ip", "UpdateUrl", proveedor_.server().Url("/"));
        // These default replies make a run with no changes a successful update of 203.0.113.7.
        eco_.Responder(Texto(200, kPaginaEco));
        proveedor_.Responder(Texto(200, "good 203.0.113.7"));
    }

    test::TempDir dir_;
    ServiceSettings settings_;
    FakeService eco_;
    FakeService proveedor_;
    test::RecordingLogger log_;
};

TEST_F(NoIp, FirstRunSendsTheEchoedAddressWithBasicAuthToTheProviderOnly) {
    NoIpJob job(log_, settings_);
    job.ActualizarNoIp();

    // The provider gets exactly one GET carrying the update query and the credentials.
    auto enviados = proveedor_.Requests();
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0].method, "GET");
    EXPECT_EQ(enviados[0].target, kUpdateEsperado);
    EXPECT_EQ(enviados[0].Header("Authorization"), kAuthEsperada);
    auto ecos = eco_.Requests();
    ASSERT_EQ(ecos.size(), 1u);
    EXPECT_EQ(ecos[0].target, "/");
    // The echo is queried without credentials.
    EXPECT_EQ(ecos[0].Header("Authorization"), std::nullopt);
    EXPECT_EQ(job.UltimaIP(), "203.0.113.7");
    EXPECT_EQ(
        log_.service(),
        (std::vector<Line>{{0, "Servidor No-ip actualizado. La IP ha cambiado a 203.0.113.7"}}));

    // The credentials stay with the provider on later runs too.
    eco_.Responder(Texto(200, "<body>Current IP Address: 198.51.100.2</body></html>"));
    // A second run with a new address: the echo and the provider are each asked again.
    job.ActualizarNoIp();
    ecos = eco_.Requests();
    ASSERT_EQ(ecos.size(), 2u);
    EXPECT_EQ(ecos[1].Header("Authorization"), std::nullopt);
    ASSERT_EQ(proveedor_.Requests().size(), 2u);
    EXPECT_EQ(proveedor_.Requests()[1].Header("Authorization"), kAuthEsperada);
}

// Two runs with the same address: the echo is asked each time, but the provider and the log only
// once.
TEST_F(NoIp, AnUnchangedAddressSendsAndLogsNothing) {
    NoIpJob job(log_, settings_);
    job.ActualizarNoIp();
    job.ActualizarNoIp();
    EXPECT_EQ(eco_.Requests().size(), 2u);
    EXPECT_EQ(proveedor_.Requests().size(), 1u);
    EXPECT_EQ(log_.service().size(), 1u);
}

TEST_F(NoIp, QueryValuesArePercentEncoded) {
    // The & and = in the host are sent as %26 and %3D, so the value stays one hostname and cannot
    // add a myip parameter of its own.
    settings_.IniServicio().WriteString("No-Ip", "Host", "casa.example.net&myip=6.6.6.6");
    NoIpJob job(log_, settings_);
    job.ActualizarNoIp();
    ASSERT_EQ(proveedor_.Requests().size(), 1u);
    EXPECT_EQ(proveedor_.Requests()[0].target,
              "/nic/update?hostname=casa.example.net%26myip%3D6.6.6.6&myip=203.0.113.7");
}

// What the provider answers, what the job logs, and whether the next run with the same
// address sends the update again.
struct CasoRespuesta {
    const char* nombre;
    test::LoopbackResponse respuesta;
    // prefijo is only used when linea is nullopt.
    std::optional<Line> linea;  // nullopt: checked by prefix below
    const char* prefijo;
    // Whether a second run with the same address sends the update again.
    bool reintenta;
};

class RespuestaProveedor : public NoIp, public testing::WithParamInterface<CasoRespuesta> {};

TEST_P(RespuestaProveedor, IsLoggedAndRetriedOnlyWhenNotARefusal) {
    const CasoRespuesta& c = GetParam();
    proveedor_.Responder(c.respuesta);
    NoIpJob job(log_, settings_);
    job.ActualizarNoIp();

    auto lineas = log_.service();
    ASSERT_EQ(lineas.size(), 1u);
    if (c.linea) {
        EXPECT_EQ(lineas[0], *c.linea);
    } else {
        // Level 1 marks an error line and level 0 a success line, as the cases below show.
        EXPECT_EQ(lineas[0].nivel, 1);
        EXPECT_TRUE(lineas[0].texto.starts_with(c.prefijo)) << lineas[0];
    }
    // Whatever the provider answered, the echoed address is kept as the last one.
    EXPECT_EQ(job.UltimaIP(), "203.0.113.7");

    // A second run with an unchanged address reaches the provider again only when reintenta is
    // set.
    job.ActualizarNoIp();
    EXPECT_EQ(proveedor_.Requests().size(), c.reintenta ? 2u : 1u);
}

// The refusals badauth, nohost, abuse and an HTTP 401 are not sent again for the same address. The
// answer 911, an HTTP 503, any other status such as 202, and a dropped connection are sent again.
// The "good" case shows a trailing CRLF on the answer is trimmed away.
INSTANTIATE_TEST_SUITE_P(
    NoIp, RespuestaProveedor,
    testing::Values(
        CasoRespuesta{"good", Texto(200, "good 203.0.113.7\r\n"),
                      Line{0, "Servidor No-ip actualizado. La IP ha cambiado a 203.0.113.7"}, "",
                      false},
        CasoRespuesta{"nochg", Texto(200, "nochg 203.0.113.7"),
                      Line{0, "Servidor No-ip actualizado. La IP no ha cambiado."}, "", false},
        // An answer that names no address leaves the echoed one.
        CasoRespuesta{"goodSinDireccion", Texto(200, "good"),
                      Line{0, "Servidor No-ip actualizado. La IP ha cambiado a 203.0.113.7"}, "",
                      false},
        CasoRespuesta{"badauth", Texto(200, "badauth"),
                      Line{1, "Servidor No-ip no actualizado. Error badauth"}, "", false},
        CasoRespuesta{"nohost", Texto(200, "nohost"),
                      Line{1, "Servidor No-ip no actualizado. Error nohost"}, "", false},
        CasoRespuesta{"abuse", Texto(200, "abuse"),
                      Line{1, "Servidor No-ip no actualizado. Error abuse"}, "", false},
        CasoRespuesta{"fallo911", Texto(200, "911"),
                      Line{1, "Servidor No-ip no actualizado. Error 911"}, "", true},
        CasoRespuesta{"http401", Texto(401, "badauth"),
                      Line{1, "Error actualizando ip. HTTP 401 badauth"}, "", false},
        CasoRespuesta{"http503", Texto(503, ""), Line{1, "Error actualizando ip. HTTP 503"}, "",
                      true},
        CasoRespuesta{"otroCodigo", Texto(202, "en cola"),
                      Line{1, "No se ha podido actualizar la IP. Error: en cola"}, "", true},
        CasoRespuesta{"caido", SinRespuesta(), std::nullopt, "Error actualizando ip. ", true}),
    [](const testing::TestParamInfo<CasoRespuesta>& i) { return i.param.nombre; });

// The failed first run leaves the address unsent, so the second run sends it; the third run, with
// the same address, sends nothing, which gives two requests in all.
TEST_F(NoIp, AProviderThatWasDownGetsTheUpdateAtTheNextRun) {
    proveedor_.Responder(SinRespuesta());
    NoIpJob job(log_, settings_);
    job.ActualizarNoIp();
    proveedor_.Responder(Texto(200, "good 203.0.113.7"));
    job.ActualizarNoIp();
    job.ActualizarNoIp();

    auto enviados = proveedor_.Requests();
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(enviados[1].target, kUpdateEsperado);
    auto lineas = log_.service();
    ASSERT_EQ(lineas.size(), 2u);
    EXPECT_TRUE(lineas[0].texto.starts_with("Error actualizando ip. ")) << lineas[0];
    EXPECT_EQ(lineas[1], (Line{0, "Servidor No-ip actualizado. La IP ha cambiado a 203.0.113.7"}));
}

// A provider or an echo that sends far more than any of their replies holds is cut off at
// the limit and counts as no reply: the service never holds much more than the limit, and
// the next run tries again.
TEST_F(NoIp, AHugeReplyIsCutOffAtTheLimitAndCountsAsNone) {
    constexpr std::size_t kHolgura = 8 * 1024 * 1024;  // what the kernel's buffers take
    // A huge provider reply is logged as the size error and counts as no reply.
    proveedor_.Responder(Enorme());
    NoIpJob job(log_, settings_);
    job.ActualizarNoIp();
    EXPECT_EQ(log_.service(),
              (std::vector<Line>{{1, "Error actualizando ip. respuesta de más de 8 MB"}}));
    EXPECT_LT(proveedor_.server().BytesStreamed(), kRespuestaMaxima + kHolgura);

    // A huge echo reply gives no address, so the provider is not asked and nothing new is logged.
    eco_.Responder(Enorme());
    job.ActualizarNoIp();
    EXPECT_LT(eco_.server().BytesStreamed(), kRespuestaMaxima + kHolgura);
    EXPECT_EQ(proveedor_.Requests().size(), 1u);
    EXPECT_EQ(log_.service().size(), 1u);

    eco_.Responder(Texto(200, kPaginaEco));
    proveedor_.Responder(Texto(200, "good 203.0.113.7"));
    // The first update never went through, so this run sends the same address again.
    job.ActualizarNoIp();
    EXPECT_EQ(proveedor_.Requests().size(), 2u);
}

// badauth is not sent again for the same address, but a new echoed address does get sent.
TEST_F(NoIp, ARefusedUpdateIsSentAgainWhenTheAddressChanges) {
    proveedor_.Responder(Texto(200, "badauth"));
    NoIpJob job(log_, settings_);
    job.ActualizarNoIp();
    eco_.Responder(Texto(200, "<body>Current IP Address: 198.51.100.2</body></html>"));
    proveedor_.Responder(Texto(200, "good 198.51.100.2"));
    job.ActualizarNoIp();

    auto enviados = proveedor_.Requests();
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(enviados[1].target, "/nic/update?hostname=casa.example.net&myip=198.51.100.2");
    EXPECT_EQ(job.UltimaIP(), "198.51.100.2");
}

// An echo that gives no address sends nothing, logs nothing and keeps the last address.
struct CasoEco {
    const char* nombre;
    test::LoopbackResponse respuesta;
};

class EcoSinDireccion : public NoIp, public testing::WithParamInterface<CasoEco> {};

// After a successful run, an echo that gives no address leaves UltimaIP as it was and sends
// nothing.
TEST_P(EcoSinDireccion, SendsNothingAndKeepsTheLastAddress) {
    NoIpJob job(log_, settings_);
    job.ActualizarNoIp();
    ASSERT_EQ(job.UltimaIP(), "203.0.113.7");

    eco_.Responder(GetParam().respuesta);
    job.ActualizarNoIp();
    EXPECT_EQ(job.UltimaIP(), "203.0.113.7");
    EXPECT_EQ(proveedor_.Requests().size(), 1u);
    EXPECT_EQ(log_.service().size(), 1u);
}

// On a first run there is no earlier address, so UltimaIP stays empty.
TEST_P(EcoSinDireccion, OnTheFirstRunSendsNothing) {
    eco_.Responder(GetParam().respuesta);
    NoIpJob job(log_, settings_);
    job.ActualizarNoIp();
    EXPECT_EQ(job.UltimaIP(), "");
    EXPECT_TRUE(proveedor_.Requests().empty());
    EXPECT_TRUE(log_.service().empty());
}

// The echo pages here lack the marker, lack the end of the page, hold something that is not an
// address, or hold nothing; a 500 status with a good page and a dropped connection also give no
// address.
INSTANTIATE_TEST_SUITE_P(
    NoIp, EcoSinDireccion,
    testing::Values(
        CasoEco{"sinMarca", Texto(200, "<html><body>198.51.100.2 Address: 1</body></html>")},
        CasoEco{"sinFinDePagina", Texto(200, "<body>Current IP Address: 198.51.100.2")},
        CasoEco{"noEsDireccion", Texto(200, "<body>Current IP Address: <b>x</b></body></html>")},
        CasoEco{"vacia", Texto(200, "<body>Current IP Address: </body></html>")},
        CasoEco{"error500", Texto(500, kPaginaEco)}, CasoEco{"caido", SinRespuesta()}),
    [](const testing::TestParamInfo<CasoEco>& i) { return i.param.nombre; });

// The tab before the address and the CRLF after it are trimmed, and an IPv6 address is taken.
// ObtenerIPPublica asks only the echo.
TEST_F(NoIp, ObtenerIPPublicaTrimsTheAddressAndAcceptsIPv6) {
    NoIpJob job(log_, settings_);
    eco_.Responder(Texto(200, "<body>Current IP Address: \t2001:db8::7\r\n</body></html>"));
    job.ObtenerIPPublica();
    EXPECT_EQ(job.UltimaIP(), "2001:db8::7");
    EXPECT_TRUE(proveedor_.Requests().empty());
}

TEST(PasswordNoIp, RoundTripsAnyText) {
    // Covers the empty string, lengths one to four (which end the encoding at each padding
    // length), non-ASCII text, URL-special characters, and a NUL and high bytes.
    for (const std::string& plain :
         std::vector<std::string>{"", "a", "ab", "abc", "abcd", "contraseña", "p:ss@w/rd=&",
                                  std::string("\0\xff\x80", 3)}) {
        std::string stored = CodificarPasswordNoIp(plain);
        EXPECT_TRUE(stored.starts_with("b64:")) << stored;
        // The stored text must not hold the plain password. For the empty password it searches for
        // "\x01" instead, since find("") always matches.
        EXPECT_EQ(stored.find(plain.empty() ? "\x01" : plain), std::string::npos) << stored;
        EXPECT_EQ(DecodificarPasswordNoIp(stored), plain);
    }
    // A fixed value pins the exact stored format.
    EXPECT_EQ(CodificarPasswordNoIp("pass"), "b64:cGFzcw==");
}

TEST(PasswordNoIp, AValueWithoutThePrefixIsThePasswordAndABrokenOneThrows) {
    // A value without the "b64:" prefix is returned as it is, so a password written by hand in the
    // file still works.
    EXPECT_EQ(DecodificarPasswordNoIp("escrita a mano"), "escrita a mano");
    // A length that is not a multiple of four, a character outside the alphabet, too much padding,
    // padding at the start and padding in the middle each throw std::invalid_argument.
    for (const char* roto : {"b64:abc", "b64:ab!d", "b64:a===", "b64:=abc", "b64:ab=c"}) {
        EXPECT_THROW(DecodificarPasswordNoIp(roto), std::invalid_argument) << roto;
    }
}

}  // namespace
}  // namespace vivi::channel
