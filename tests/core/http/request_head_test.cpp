// What a request's head alone decides: how long its line and its fields may be, the answer
// to "Expect: 100-continue", and what each verb runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/http/headers.h"
#include "support/conexion_cruda.h"
#include "test_server.h"

namespace vivi::test {
namespace {

using namespace std::chrono_literals;

// The head of the next answer, without reading anything after it.
std::string Cabeza(ConexionCruda& c) {
    std::string leido;
    while (!leido.ends_with("\r\n\r\n")) {
        const std::string b = c.LeerAlgo(1, 3s);
        if (b.empty()) break;
        leido += b;
    }
    return leido;
}

std::size_t Veces(const std::vector<std::string>& eventos, const std::string& evento) {
    return static_cast<std::size_t>(std::count(eventos.begin(), eventos.end(), evento));
}

// The request line carries a call's arguments up to its own limit, whatever the header
// fields beside it hold up to theirs; past either, the answer says which, the line's naming
// its limit. Whether the head arrives at once or in pieces.
TEST(RequestHead, TheLineAndTheFieldsHaveLimitsOfTheirOwn) {
    constexpr std::size_t kLinea = 16 * 1024;
    TestServer s([](http::ServerSettings& st) { st.max_request_line = kLinea; });
    // "GET /cloud/service/TVivizodOvo/Echo/" ARG "/ HTTP/1.1\r\n"
    auto linea = [](std::size_t bytes) {
        return "GET /cloud/service/TVivizodOvo/Echo/" + std::string(bytes - 48, 'a') +
               "/ HTTP/1.1\r\n";
    };
    const std::string relleno = "X-Relleno: " + std::string(8000, 'r') + "\r\n";
    const std::string muchos = "X-Relleno: " + std::string(9000, 'r') + "\r\n";
    struct Caso {
        const char* que;
        std::string peticion;
        bool a_trozos;
        std::string estado;
        std::string cuerpo;
    };
    const std::string demasiado = R"({"error":"Request line too long: more than 16384 bytes"})";
    const std::string campos = R"({"error":"Request header fields too large"})";
    const std::vector<Caso> casos = {
        {"a line at its limit beside 8 KB of fields", linea(kLinea) + relleno + "\r\n", false,
         "HTTP/1.1 200 ", R"({"result":[")" + std::string(kLinea - 48, 'a') + "\"]}"},
        {"the same in pieces", linea(kLinea) + relleno + "\r\n", true, "HTTP/1.1 200 ",
         R"({"result":[")" + std::string(kLinea - 48, 'a') + "\"]}"},
        {"a line one byte past it", linea(kLinea + 1) + "\r\n", false, "HTTP/1.1 414 ", demasiado},
        {"a line far past it", linea(4 * kLinea) + "\r\n", false, "HTTP/1.1 414 ", demasiado},
        {"a line far past it, in pieces", linea(4 * kLinea) + "\r\n", true, "HTTP/1.1 414 ",
         demasiado},
        {"fields past theirs", linea(100) + muchos + "\r\n", false, "HTTP/1.1 431 ", campos},
        {"fields past theirs, in pieces", linea(100) + muchos + "\r\n", true, "HTTP/1.1 431 ",
         campos},
        {"fields far past theirs", linea(100) + muchos + muchos + muchos + "\r\n", false,
         "HTTP/1.1 431 ", campos},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        ConexionCruda conn(s.server().port());
        ASSERT_TRUE(conn.Saludar());
        const std::size_t trozo = c.a_trozos ? 1000 : c.peticion.size();
        for (std::size_t i = 0; i < c.peticion.size(); i += trozo)
            ASSERT_TRUE(conn.Escribir(std::string_view(c.peticion).substr(i, trozo)));
        const std::string respuesta = conn.LeerRespuesta(5s);
        EXPECT_TRUE(respuesta.starts_with(c.estado)) << respuesta.substr(0, 80);
        EXPECT_TRUE(respuesta.ends_with("\r\n\r\n" + c.cuerpo)) << respuesta.substr(0, 200);
    }
}

// A client that sends its body only once told to go on is told at once; one whose request is
// refused on its head alone gets that answer at once instead, and its body, if it sends it
// anyway, reaches no method.
TEST(RequestHead, ExpectContinueIsAnsweredBeforeTheBody) {
    TestServer s([](http::ServerSettings& st) { st.max_unproven_sessions_per_minute = 1; },
                 [](http::ServerHooks& h) {
                     h.admit = [](std::string_view authorization, const std::string&,
                                  std::string_view) {
                         return http::UserFromAuthorization(authorization) == "intruso"
                                    ? http::Admission::kRefused
                                    : http::Admission::kAdmitted;
                     };
                 });
    const std::string sesion = SessionOf(s.Get("TVivizodOvo/Siguiente/"));
    ASSERT_FALSE(sesion.empty());
    // 127.0.0.3 has opened the one session it may open this minute.
    HttpsRequest otra;
    otra.url = s.Url("TVivizodOvo/Siguiente/");
    otra.local_address = "127.0.0.3";
    ASSERT_EQ(HttpsCall(otra).status, 200);

    const std::string cuerpo = "\"" + std::string(2000, 'e') + "\"";
    auto cabeza = [&](const std::string& verbo, const std::string& camino,
                      const std::string& campos, std::size_t largo) {
        return verbo + " " + camino + " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n" + campos +
               "Content-Length: " + std::to_string(largo) + "\r\n\r\n";
    };
    const std::string eco = "/cloud/service/TVivizodOvo/%22Echo%22/";
    const std::string en_sesion = "Pragma: dssession=" + sesion + "\r\n";
    struct Caso {
        const char* que;
        std::string origen;
        std::string cabeza;
        std::string estado;
    };
    const std::vector<Caso> casos = {
        {"in a live session", "", cabeza("POST", eco, en_sesion, cuerpo.size()),
         "HTTP/1.1 100 Continue\r\n\r\n"},
        {"an expired session", "",
         cabeza("POST", eco, "Pragma: dssession=1.2.3\r\n", cuerpo.size()), "HTTP/1.1 403 "},
        {"a refused client", "",
         cabeza("POST", eco, en_sesion + "Authorization: Basic aW50cnVzbzo=\r\n", cuerpo.size()),
         "HTTP/1.1 401 "},
        {"a session its address may not open now", "127.0.0.3",
         cabeza("POST", eco, "", cuerpo.size()), "HTTP/1.1 429 "},
        {"a body past the limit", "", cabeza("POST", eco, en_sesion, 3'000'000), "HTTP/1.1 413 "},
        {"no call", "", cabeza("POST", "/otra/cosa", en_sesion, cuerpo.size()), "HTTP/1.1 404 "},
        {"a verb that runs nothing", "", cabeza("PATCH", eco, en_sesion, cuerpo.size()),
         "HTTP/1.1 405 "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        ConexionCruda conn(s.server().port(), c.origen);
        ASSERT_TRUE(conn.Saludar());
        ASSERT_TRUE(conn.Escribir(c.cabeza));
        const std::string primera = conn.LeerRespuesta(2s);
        ASSERT_TRUE(primera.starts_with(c.estado)) << primera.substr(0, 80);
        conn.PlazoEscritura(2s);
        (void)conn.Escribir(cuerpo);
        if (c.estado.starts_with("HTTP/1.1 100 ")) {
            const std::string final = conn.LeerRespuesta(5s);
            EXPECT_TRUE(final.starts_with("HTTP/1.1 200 ")) << final.substr(0, 80);
            EXPECT_TRUE(final.ends_with(R"({"result":[")" + std::string(2000, 'e') + "\"]}"));
        } else {
            EXPECT_NE(primera.find("\r\nConnection: close\r\n"), std::string::npos);
            EXPECT_TRUE(conn.CerradaPorElServicio(5s));
        }
    }
    // Only the request told to go on ran.
    EXPECT_EQ(Veces(s.log().Events(), "commit:Echo"), 1u);
}

// HEAD runs a method that only reads, answered as its GET without the body, and never one
// that writes; neither do the verbs the clients never send. A refused verb is told which
// verbs the path takes.
TEST(RequestHead, HeadRunsOnlyReadsAndOtherVerbsRunNothing) {
    TestServer s;
    struct Caso {
        std::string verbo;
        std::string camino;
        std::string estado;
        std::string allow;  // "" for none
    };
    const std::vector<Caso> casos = {
        {"HEAD", "TVivizodOvo/Consultar/x/", "HTTP/1.1 200 ", ""},
        {"HEAD", "TVivizodOvo/Echo/x/", "HTTP/1.1 405 ", "GET"},
        {"HEAD", "TVivizodOvo/Borrar/7/", "HTTP/1.1 405 ", "GET, DELETE"},
        {"HEAD", "TVivizodOvo/%22Borrar%22/7/", "HTTP/1.1 405 ", "GET, POST, PUT, DELETE"},
        {"HEAD", "CloseSession/", "HTTP/1.1 405 ", "GET, POST, PUT, DELETE"},
        {"HEAD", "TVivizodOvo/NoExiste/", "HTTP/1.1 404 ", ""},
        {"OPTIONS", "TVivizodOvo/Echo/x/", "HTTP/1.1 405 ", "GET"},
        {"OPTIONS", "TVivizodOvo/Consultar/x/", "HTTP/1.1 405 ", "GET, HEAD"},
        {"TRACE", "TVivizodOvo/Echo/x/", "HTTP/1.1 405 ", "GET"},
        {"PATCH", "TVivizodOvo/Echo/x/", "HTTP/1.1 405 ", "GET"},
        {"get", "TVivizodOvo/Echo/x/", "HTTP/1.1 405 ", "GET"},
        {"OPTIONS", "TVivizodOvo/NoExiste/", "HTTP/1.1 404 ", ""},
    };
    ConexionCruda conn(s.server().port());
    ASSERT_TRUE(conn.Saludar());
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.verbo + " " + c.camino);
        ASSERT_TRUE(conn.Escribir(c.verbo + " /cloud/service/" + c.camino +
                                  " HTTP/1.1\r\nHost: x\r\n\r\n"));
        const std::string cabeza = c.verbo == "HEAD" ? Cabeza(conn) : conn.LeerRespuesta(3s);
        EXPECT_TRUE(cabeza.starts_with(c.estado)) << cabeza.substr(0, 80);
        EXPECT_EQ(cabeza.find("\r\nAllow: "), c.allow.empty()
                                                  ? std::string::npos
                                                  : cabeza.find("\r\nAllow: " + c.allow + "\r\n"));
    }
    // The connection went on: no answer to a HEAD left a body behind it.
    ASSERT_TRUE(
        conn.Escribir("GET /cloud/service/TVivizodOvo/Consultar/x/ HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string get = conn.LeerRespuesta(3s);
    EXPECT_TRUE(get.starts_with("HTTP/1.1 200 ")) << get.substr(0, 80);
    EXPECT_TRUE(get.ends_with("\r\n\r\n{\"result\":[\"leido:x\"]}"));
    // The HEAD of a read carries the length of its GET's answer.
    ASSERT_TRUE(
        conn.Escribir("HEAD /cloud/service/TVivizodOvo/Consultar/x/ HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_NE(Cabeza(conn).find("\r\nContent-Length: 22\r\n"), std::string::npos);

    const auto eventos = s.log().Events();
    EXPECT_EQ(Veces(eventos, "commit:Consultar"), 3u);
    EXPECT_EQ(Veces(eventos, "commit:Echo"), 0u);
    EXPECT_EQ(Veces(eventos, "commit:Borrar"), 0u);
    EXPECT_EQ(Veces(eventos, "commit:cancelBorrar"), 0u);
}

}  // namespace
}  // namespace vivi::test
