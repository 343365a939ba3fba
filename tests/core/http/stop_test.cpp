// A stop or a pause of the server: new clients are refused and idle connections go at once,
// while every call already read answers before the server is down; a pause keeps the
// sessions for the next start.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/conexion_cruda.h"
#include "support/esperar.h"
#include "test_server.h"

namespace vivi::test {
namespace {

using namespace std::chrono_literals;

// Where a wrong server would wait for ever (the test lets go meanwhile).
constexpr auto kPrompt = 10s;
// Long enough for a wrongly closed connection or a wrongly ended stop to show.
constexpr auto kMoment = 300ms;

std::string Peticion(const std::string& metodo, const std::string& sesion = "") {
    std::string p = "GET /cloud/service/TVivizodOvo/" + metodo + "/ HTTP/1.1\r\nHost: x\r\n";
    if (!sesion.empty()) p += "Pragma: dssession=" + sesion + "\r\n";
    return p + "\r\n";
}

// A connection by hand whose request has been sent whole.
ConexionCruda Enviada(TestServer& s, const std::string& peticion) {
    ConexionCruda c(s.server().port());
    EXPECT_TRUE(c.Saludar());
    EXPECT_TRUE(c.Escribir(peticion));
    return c;
}

bool Rechazada(TestServer& s) { return !ConexionCruda(s.server().port()).conectado(); }

TEST(StopTest, RunningCallsAnswerBeforeTheServerIsDownWhileNewAndIdleClientsGo) {
    TestServer s([](http::ServerSettings& st) { st.locking_threads = 1; });
    const std::string id = SessionOf(s.Get("TVivizodOvo/Nada/"));
    ResetLockers();
    std::unique_lock held(TestLock());
    // A save in miniature holding the only locking thread, a second one queued for that
    // thread, and the first one's session's next call queued for its turn.
    ConexionCruda corriendo = Enviada(s, Peticion("Cerrojo", id));
    ASSERT_TRUE(WaitForLockers(1));
    ConexionCruda encolada = Enviada(s, Peticion("Cerrojo"));
    ConexionCruda siguiente = Enviada(s, Peticion("Echo/siguiente", id));
    // Between requests (keep-alive), after its handshake with nothing sent, in the middle
    // of a request's headers, and before any TLS.
    ConexionCruda entre = Enviada(s, Peticion("Nada"));
    ASSERT_NE(entre.LeerRespuesta(kPrompt).find("HTTP/1.1 200"), std::string::npos);
    ConexionCruda callada(s.server().port());
    ASSERT_TRUE(callada.Saludar());
    ConexionCruda a_medias(s.server().port());
    ASSERT_TRUE(a_medias.Saludar());
    ASSERT_TRUE(a_medias.Escribir("GET /cloud/service/TVivizodOvo/Nada/ HTTP/1.1\r\nHost: x"));
    ConexionCruda sin_tls(s.server().port());
    std::this_thread::sleep_for(kMoment);  // the queued calls come in and wait

    auto parada = std::async(std::launch::async, [&] { return s.server().Stop(); });
    EXPECT_TRUE(EsperarA([&] { return Rechazada(s); }, kPrompt)) << "still accepting";
    for (ConexionCruda* c : {&entre, &callada, &a_medias, &sin_tls})
        EXPECT_TRUE(c->CerradaPorElServicio(kPrompt)) << "an idle connection stayed open";
    EXPECT_EQ(parada.wait_for(kMoment), std::future_status::timeout);

    held.unlock();
    struct Esperada {
        ConexionCruda* conexion;
        std::string cuerpo;
    };
    for (const Esperada& e :
         {Esperada{&corriendo, R"({"result":[1]})"}, Esperada{&encolada, R"({"result":[1]})"},
          Esperada{&siguiente, R"({"result":["siguiente"]})"}}) {
        SCOPED_TRACE(e.cuerpo);
        const std::string respuesta = e.conexion->LeerHastaCierre(kPrompt);
        EXPECT_TRUE(respuesta.starts_with("HTTP/1.1 200 OK\r\n")) << respuesta;
        EXPECT_NE(respuesta.find("\r\nConnection: close\r\n"), std::string::npos) << respuesta;
        EXPECT_TRUE(respuesta.ends_with("\r\n\r\n" + e.cuerpo)) << respuesta;
        ConexionCruda cerrada = std::move(*e.conexion);  // as a client ends on a close
    }
    ASSERT_EQ(parada.wait_for(kPrompt), std::future_status::ready);
    EXPECT_EQ(parada.get(), 0u);
    EXPECT_TRUE(s.log().Contains("disconnect:" + id));
}

TEST(StopTest, PastItsTimeLimitAStopClosesTheConnectionsOfTheCallsStillRunning) {
    TestServer s([](http::ServerSettings& st) { st.stop_timeout = kMoment; });
    ResetLockers();
    std::unique_lock held(TestLock());
    ConexionCruda corriendo = Enviada(s, Peticion("Cerrojo"));
    ASSERT_TRUE(WaitForLockers(1));

    auto parada = std::async(std::launch::async, [&] { return s.server().Stop(); });
    EXPECT_TRUE(corriendo.CerradaPorElServicio(kPrompt));
    held.unlock();
    ASSERT_EQ(parada.wait_for(kPrompt), std::future_status::ready);
    EXPECT_EQ(parada.get(), 1u);
    EXPECT_TRUE(s.log().Contains("commit:Cerrojo"));  // the call itself ran to its end
}

TEST(StopTest, APauseKeepsTheSessionsForTheNextStartAndAStopThenEndsThem) {
    EventLog pausas;
    TestServer s(nullptr, [&](http::ServerHooks& hooks) {
        hooks.on_pause = [&](http::Session& session) { pausas.Add(session.id()); };
    });
    const std::string id = SessionOf(s.Get("TVivizodOvo/Nada/"));
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(s.server().Pause(), 0u);
    EXPECT_EQ(pausas.Events(), std::vector<std::string>{id});
    EXPECT_FALSE(s.log().Contains("disconnect:" + id));
    EXPECT_EQ(s.Get("TVivizodOvo/Nada/").status, 0);  // not listening meanwhile
    EXPECT_EQ(s.server().session_count(), 1u);

    s.server().Start();
    const auto r = s.Get("TVivizodOvo/Echo/otra/", id);
    EXPECT_EQ(r.body, R"({"result":["otra"]})");
    EXPECT_EQ(SessionOf(r), id);
    EXPECT_FALSE(s.log().Contains("disconnect:" + id));

    // Paused again and stopped from there: the sessions end with the stop.
    s.server().Pause();
    s.server().Stop();
    EXPECT_TRUE(s.log().Contains("disconnect:" + id));
    s.server().Start();
    EXPECT_EQ(s.Get("TVivizodOvo/Nada/", id).status, 403);
}

TEST(StopTest, ASessionKeptByAPauseStillEndsAfterItsIdleTime) {
    constexpr auto kInactividad = 500ms;
    TestServer s([&](http::ServerSettings& st) {
        st.session_timeout = kInactividad;
        st.sweep_interval = 50ms;
    });
    const std::string id = SessionOf(s.Get("TVivizodOvo/Nada/"));
    s.server().Pause();
    std::this_thread::sleep_for(kInactividad + kMoment);  // idle through the pause
    s.server().Start();
    EXPECT_EQ(s.Get("TVivizodOvo/Nada/", id).status, 403);
    EXPECT_TRUE(s.log().WaitFor("disconnect:" + id));
}

}  // namespace
}  // namespace vivi::test
