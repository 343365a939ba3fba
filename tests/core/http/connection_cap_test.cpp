// Which connection makes room for a new one, within the cap and each address's share, and
// the server keeping to it.
#include "core/http/connection_cap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/conexion_cruda.h"
#include "support/esperar.h"
#include "test_server.h"

namespace vivi::http {
namespace {

constexpr int kNone = -1;     // admitted, nothing closed
constexpr int kRefused = -2;  // the newcomer is refused

struct Open {
    std::string address;
    Activity activity;
};

struct Case {
    const char* what;
    std::size_t total;
    std::size_t per_address;
    std::vector<Open> open;  // in the order of their last change, the oldest first
    std::string newcomer;
    int closed;  // index into `open`, kNone or kRefused
};

constexpr auto C = Activity::kClosing;
constexpr auto W = Activity::kWaiting;
constexpr auto R = Activity::kReceiving;
constexpr auto H = Activity::kHandshake;
constexpr auto B = Activity::kBusy;
constexpr auto Q = Activity::kQueued;
constexpr auto S = Activity::kStalled;

TEST(ConnectionCap, ChoosesWhichConnectionMakesRoom) {
    const std::vector<Case> cases = {
        {"below the cap", 3, 0, {{"x", W}, {"y", W}}, "z", kNone},
        {"no cap", 0, 0, {{"x", B}, {"x", B}, {"x", B}}, "x", kNone},
        {"the one waiting longest", 3, 0, {{"x", W}, {"y", W}, {"z", W}}, "w", 0},
        {"never a busy one", 3, 0, {{"x", B}, {"y", W}, {"z", W}}, "w", 1},
        {"one already closing before any waiting", 3, 0, {{"x", W}, {"y", C}, {"z", W}}, "w", 1},
        {"waiting before a handshake under way", 3, 0, {{"x", H}, {"y", W}, {"z", H}}, "w", 1},
        {"a handshake once none waits", 3, 0, {{"x", B}, {"y", H}, {"z", H}}, "w", 1},
        {"every one busy", 3, 0, {{"x", B}, {"y", B}, {"z", B}}, "w", kRefused},
        {"an address at its share: its own", 10, 2, {{"y", W}, {"x", W}, {"x", W}}, "x", 1},
        {"an address at its share, all busy", 10, 2, {{"y", W}, {"x", B}, {"x", B}}, "x", kRefused},
        {"another address's share is no bar", 10, 2, {{"x", W}, {"x", W}}, "y", kNone},
        {"at the cap, below the share: any address", 3, 2, {{"x", W}, {"y", B}, {"y", W}}, "z", 0},
        {"a request arriving, never a busy one", 3, 0, {{"x", B}, {"y", R}, {"z", B}}, "w", 1},
        {"arriving or waiting: silent longest", 3, 0, {{"x", R}, {"y", W}, {"z", B}}, "w", 0},
        {"waiting or arriving: silent longest", 3, 0, {{"x", W}, {"y", R}, {"z", B}}, "w", 0},
        {"one closing before a request arriving", 3, 0, {{"x", R}, {"y", C}, {"z", B}}, "w", 1},
        {"a request arriving before a handshake", 3, 0, {{"x", H}, {"y", R}, {"z", H}}, "w", 1},
        {"at its share: its own request arriving", 10, 2, {{"y", R}, {"x", R}, {"x", B}}, "x", 1},
        {"a call waiting its turn, never a busy one", 3, 0, {{"x", B}, {"y", Q}, {"z", B}}, "w", 1},
        {"an answer not taken, never a busy one", 3, 0, {{"x", B}, {"y", S}, {"z", B}}, "w", 1},
        {"not taken or waiting: silent longest", 3, 0, {{"x", S}, {"y", W}, {"z", Q}}, "w", 0},
        {"waiting or not taken: silent longest", 3, 0, {{"x", W}, {"y", S}, {"z", Q}}, "w", 0},
        {"one closing before an answer not taken", 3, 0, {{"x", S}, {"y", C}, {"z", Q}}, "w", 1},
        {"an answer not taken before a handshake", 3, 0, {{"x", H}, {"y", S}, {"z", H}}, "w", 1},
        {"a call waiting its turn before a handshake", 3, 0, {{"x", H}, {"y", Q}, {"z", B}}, "w", 1},
        {"at its share: its own answer not taken", 10, 2, {{"y", S}, {"x", B}, {"x", S}}, "x", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectionCap cap(c.total, c.per_address);
        std::vector<int> keys(c.open.size() + 1);
        for (std::size_t i = 0; i < c.open.size(); ++i) {
            ASSERT_TRUE(cap.Admit(&keys[i], c.open[i].address).admitted);
        }
        for (std::size_t i = 0; i < c.open.size(); ++i) {
            ASSERT_TRUE(cap.Set(&keys[i], c.open[i].activity));
        }
        const auto admission = cap.Admit(&keys.back(), c.newcomer);
        EXPECT_EQ(admission.admitted, c.closed != kRefused);
        if (c.closed >= 0) {
            EXPECT_EQ(admission.closed, &keys[static_cast<std::size_t>(c.closed)]);
            EXPECT_FALSE(cap.Set(admission.closed, Activity::kBusy));
        } else {
            EXPECT_EQ(admission.closed, nullptr);
        }
        const std::size_t expected = c.open.size() + (c.closed == kNone ? 1 : 0);
        EXPECT_EQ(cap.size(), expected);
        EXPECT_EQ(cap.Set(&keys.back(), Activity::kBusy), c.closed != kRefused);
    }
}

// Waiting longest is counted from the last change: a connection back between requests
// goes after one that has been silent since it came.
TEST(ConnectionCap, LongestWaitingCountsFromTheLastChange) {
    ConnectionCap cap(2, 0);
    int a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(cap.Admit(&a, "x").admitted);
    ASSERT_TRUE(cap.Admit(&b, "y").admitted);
    ASSERT_TRUE(cap.Set(&a, Activity::kBusy));
    ASSERT_TRUE(cap.Set(&a, Activity::kWaiting));
    EXPECT_EQ(cap.Admit(&c, "z").closed, &b);
    ASSERT_TRUE(cap.Set(&c, Activity::kHandshake));
    ASSERT_TRUE(cap.Set(&c, Activity::kWaiting));
    EXPECT_EQ(cap.Admit(&d, "z").closed, &a);
}

// A request that makes progress goes behind the ones whose clients have sent nothing since,
// and a connection that has just finished its handshake behind a request trickled since
// before: a client that trickles its requests is closed before one whose request arrives
// at the pace of the network, or one about to send its own.
TEST(ConnectionCap, TheClientSilentLongestMakesRoom) {
    ConnectionCap cap(3, 0);
    int lento = 0, rapido = 0, listo = 0, nuevo = 0, otro = 0;
    ASSERT_TRUE(cap.Admit(&rapido, "x").admitted);
    ASSERT_TRUE(cap.Admit(&lento, "y").admitted);
    ASSERT_TRUE(cap.Admit(&listo, "z").admitted);
    ASSERT_TRUE(cap.Set(&rapido, Activity::kReceiving));
    ASSERT_TRUE(cap.Set(&lento, Activity::kReceiving));
    ASSERT_TRUE(cap.Set(&listo, Activity::kHandshake));
    ASSERT_TRUE(cap.Set(&rapido, Activity::kReceiving));
    ASSERT_TRUE(cap.Set(&listo, Activity::kWaiting));
    EXPECT_EQ(cap.Admit(&nuevo, "w").closed, &lento);
    EXPECT_EQ(cap.Admit(&otro, "w").closed, &rapido);
}

// Connections that end give their room back, to their address's share too; ending one
// that was closed to make room changes nothing.
TEST(ConnectionCap, EndedConnectionsGiveTheirRoomBack) {
    ConnectionCap cap(3, 2);
    int keys[4] = {};
    ASSERT_TRUE(cap.Admit(&keys[0], "x").admitted);
    ASSERT_TRUE(cap.Admit(&keys[1], "x").admitted);
    ASSERT_EQ(cap.Admit(&keys[2], "x").closed, &keys[0]);
    cap.Remove(&keys[0]);
    EXPECT_EQ(cap.size(), 2u);
    cap.Remove(&keys[1]);
    cap.Remove(&keys[2]);
    EXPECT_EQ(cap.size(), 0u);
    // The whole cap and each share again: nothing is closed, and the cap is full.
    const char* addresses[] = {"x", "x", "y"};
    for (int i = 0; i < 3; ++i) {
        const auto admission = cap.Admit(&keys[i], addresses[i]);
        EXPECT_TRUE(admission.admitted);
        EXPECT_EQ(admission.closed, nullptr);
        EXPECT_TRUE(cap.Set(&keys[i], Activity::kBusy));
    }
    EXPECT_FALSE(cap.Admit(&keys[3], "z").admitted);
}

}  // namespace
}  // namespace vivi::http

namespace vivi::test {
namespace {

using namespace std::chrono_literals;

// Holds the calls of "Nada" in their method until opened.
class Compuerta {
  public:
    void Pasar() {
        std::unique_lock lock(mu_);
        ++dentro_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return abierta_; });
    }
    bool Dentro(int n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 5s, [&] { return dentro_ >= n; });
    }
    void Abrir() {
        std::lock_guard lock(mu_);
        abierta_ = true;
        cv_.notify_all();
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    int dentro_ = 0;
    bool abierta_ = false;
};

// At the cap, a new connection is refused while every other one is in a call: the calls
// under way keep their connections and answer.
TEST(ConnectionCapServer, CallsUnderWayKeepTheirConnections) {
    Compuerta compuerta;
    TestServer s([](http::ServerSettings& st) { st.max_connections = 2; },
                 [&](http::ServerHooks& h) {
                     h.call_wrapper = [&compuerta, inner = h.call_wrapper](
                                          http::CallContext& ctx,
                                          const std::function<void()>& run) {
                         if (ctx.method == "Nada") compuerta.Pasar();
                         inner(ctx, run);
                     };
                 });
    auto primera = std::async(std::launch::async, [&] { return s.Get("TVivizodOvo/Nada/"); });
    auto segunda = std::async(std::launch::async, [&] { return s.Get("TVivizodOvo/Nada/"); });
    ASSERT_TRUE(compuerta.Dentro(2));

    ConexionCruda rechazada(s.server().port());
    EXPECT_TRUE(rechazada.CerradaPorElServicio(5s));
    compuerta.Abrir();
    EXPECT_EQ(primera.get().status, 200);
    EXPECT_EQ(segunda.get().status, 200);
}

// Two connections that never speak fill the cap; a call makes room by closing the one that
// has waited longer.
TEST(ConnectionCapServer, ACallMakesRoomByClosingTheConnectionWaitingLongest) {
    TestServer s([](http::ServerSettings& st) { st.max_connections = 2; });
    ConexionCruda vieja(s.server().port()), nueva(s.server().port());
    ASSERT_TRUE(vieja.conectado() && nueva.conectado());
    EXPECT_EQ(s.Get("TVivizodOvo/Echo/x/").status, 200);
    EXPECT_TRUE(vieja.CerradaPorElServicio(5s));
    EXPECT_FALSE(nueva.CerradaPorElServicio(0ms));
}

// Requests trickled a byte at a time from two addresses, each holding its share of the
// cap, do not keep a third address's calls out: a request still arriving makes room as a
// silent connection does.
TEST(ConnectionCapServer, TrickledRequestsFromTwoAddressesShutNoOneOut) {
    TestServer s([](http::ServerSettings& st) {
        st.max_connections = 8;
        st.max_connections_per_address = 4;
    });
    const int port = s.server().port();
    std::vector<ConexionCruda> lentas;
    for (const char* origen : {"127.0.0.1", "127.0.0.3"}) {
        for (int i = 0; i < 4; ++i) {
            lentas.emplace_back(port, origen);
            ASSERT_TRUE(lentas.back().Saludar());
            ASSERT_TRUE(lentas.back().Escribir("G"));
        }
    }
    std::this_thread::sleep_for(300ms);  // the service has read their first bytes
    for (int i = 0; i < 5; ++i) {
        HttpsRequest r;
        r.url = s.Url("TVivizodOvo/Echo/x/");
        r.local_address = "127.0.0.2";
        r.timeout_ms = 5000;
        const auto respuesta = HttpsCall(r);
        EXPECT_EQ(respuesta.status, 200) << respuesta.error;
    }
    // Room was made among the trickled requests (whichever of them fell silent first).
    EXPECT_TRUE(EsperarA(
        [&] {
            return std::any_of(lentas.begin(), lentas.end(),
                               [](ConexionCruda& c) { return c.CerradaPorElServicio(0ms); });
        },
        5s));
}

// Clients that ask for answers, pipelined, and never read them, from two addresses each
// holding its share of the cap, do not keep a third address's calls out, nor a fourth's
// kept-alive connection: an answer that its client does not take makes room as a silent
// connection does.
TEST(ConnectionCapServer, AnswersNeverReadFromTwoAddressesShutNoOneOut) {
    TestServer s([](http::ServerSettings& st) {
        st.max_connections = 8;
        st.max_connections_per_address = 4;
    });
    const int port = s.server().port();
    auto llamada = [&](const char* origen) {
        HttpsRequest r;
        r.url = s.Url("TVivizodOvo/Echo/x/");
        r.local_address = origen;
        r.timeout_ms = 5000;
        return r;
    };
    HttpsClient guardada;
    ASSERT_EQ(guardada.Call(llamada("127.0.0.4")).status, 200);
    std::vector<ConexionCruda> sordas;
    for (const char* origen : {"127.0.0.1", "127.0.0.3"}) {
        for (int i = 0; i < 4; ++i) sordas.push_back(ConexionSorda(port, origen));
    }
    // The service has seen them take nothing for more than a second.
    std::this_thread::sleep_for(2500ms);
    for (int i = 0; i < 5; ++i) {
        const auto nueva = HttpsCall(llamada("127.0.0.2"));
        EXPECT_EQ(nueva.status, 200) << nueva.error;
        const auto otra = guardada.Call(llamada("127.0.0.4"));
        EXPECT_EQ(otra.status, 200) << otra.error;
    }
    // Room was made among the answers not taken (whichever of them stalled first): a
    // connection of theirs was closed, its answers, which the kernel had taken whole, left to
    // the kernel.
    EXPECT_TRUE(EsperarA(
        [&] { return std::any_of(sordas.begin(), sordas.end(),
                               [](ConexionCruda& c) { return TerminadaTrasSusRespuestas(c); }); },
        5s));
}

// An answer of which the client takes nothing closes its connection once the stall time has
// passed, while one that its client reads slowly, for longer than that time, goes out whole.
TEST(ConnectionCapServer, AnAnswerNotTakenEndsItsConnectionAndASlowReaderGetsItsWhole) {
    TestServer s([](http::ServerSettings& st) { st.reply_stall_timeout = 2s; });
    const int port = s.server().port();
    ConexionCruda sorda = ConexionSorda(port, "127.0.0.1");
    ConexionCruda lenta(port, "127.0.0.1", 4096);
    ASSERT_TRUE(lenta.Saludar());
    constexpr std::size_t kLargo = 200 * 1024;
    const std::string cuerpo = "\"" + std::string(kLargo, 'a') + "\"";
    ASSERT_TRUE(lenta.Escribir("POST /cloud/service/TVivizodOvo/%22Echo%22/ HTTP/1.1\r\n"
                               "Host: x\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo));
    // 4 KB every 100 ms: the answer takes some five seconds.
    const auto inicio = std::chrono::steady_clock::now();
    std::string respuesta;
    while (std::chrono::steady_clock::now() - inicio < 30s) {
        const std::string trozo = lenta.LeerAlgo(4096, 5s);
        if (trozo.empty()) break;
        respuesta += trozo;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(std::chrono::steady_clock::now() - inicio > 3s) << "read faster than planned";
    EXPECT_TRUE(respuesta.starts_with("HTTP/1.1 200 ")) << respuesta.substr(0, 80);
    EXPECT_TRUE(respuesta.ends_with(std::string(1000, 'a') + "\"]}")) << respuesta.size();
    // Meanwhile the one that reads nothing saw its connection end after the stall time; its
    // answers, which the kernel had taken whole, were left to the kernel to deliver.
    EXPECT_TRUE(TerminadaTrasSusRespuestas(sorda));
}

// At the cap, an answer whose write waits for its client to take what was sent makes room
// as a silent connection does, though its call has run: the other connection at the cap
// runs a call, and a newcomer still gets in.
TEST(ConnectionCapServer, AnAnswerWaitingForItsClientMakesRoom) {
    Compuerta compuerta;
    std::atomic<int> ecos{0};
    TestServer s([](http::ServerSettings& st) { st.max_connections = 2; },
                 [&](http::ServerHooks& h) {
                     h.call_wrapper = [&, inner = h.call_wrapper](
                                          http::CallContext& ctx,
                                          const std::function<void()>& run) {
                         if (ctx.method == "Nada") compuerta.Pasar();
                         inner(ctx, run);
                         if (ctx.method == "Echo") ++ecos;
                     };
                 });
    // Two answers of 2 MB, more than the kernel holds for one connection: the service's
    // write of the second waits for a client that reads nothing.
    ConexionCruda sorda(s.server().port(), "127.0.0.1", 4096);
    ASSERT_TRUE(sorda.Saludar());
    const std::string cuerpo = "\"" + std::string(2'000'000, 'a') + "\"";
    const std::string peticion = "POST /cloud/service/TVivizodOvo/%22Echo%22/ HTTP/1.1\r\n"
                                 "Host: x\r\nContent-Length: " +
                                 std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo;
    sorda.PlazoEscritura(2s);
    (void)sorda.Escribir(peticion + peticion);
    ASSERT_TRUE(EsperarA([&] { return ecos >= 2; }, 20s));
    auto ocupada = std::async(std::launch::async, [&] { return s.Get("TVivizodOvo/Nada/"); });
    ASSERT_TRUE(compuerta.Dentro(1));

    // Refused until the second answer has filled what the kernel takes (a moment on a
    // loaded machine), then let in for good.
    EXPECT_TRUE(EsperarA([&] { return s.Get("TVivizodOvo/Echo/x/").status == 200; }, 10s));
    EXPECT_TRUE(sorda.CortadaPorElServicio(5s));
    compuerta.Abrir();
    EXPECT_EQ(ocupada.get().status, 200);
}

// At the cap, a call that waits for its session's turn makes room as a silent connection
// does, and then never runs: its client can no longer hear how it ended.
TEST(ConnectionCapServer, ACallWaitingForItsTurnMakesRoomAndNeverRuns) {
    ResetLockers();
    TestServer s([](http::ServerSettings& st) { st.max_connections = 2; });
    const std::string sesion = SessionOf(s.Get("TVivizodOvo/Siguiente/"));
    ASSERT_FALSE(sesion.empty());
    std::unique_lock cerrojo(TestLock());
    auto guardado = std::async(std::launch::async,
                               [&] { return s.Get("TVivizodOvo/Cerrojo/", sesion); });
    ASSERT_TRUE(WaitForLockers(1));
    auto detras = std::async(std::launch::async,
                             [&] { return s.Get("TVivizodOvo/Siguiente/", sesion); });
    std::this_thread::sleep_for(500ms);  // its request read, it waits behind the save

    const auto nueva = s.Get("TVivizodOvo/Echo/x/");
    EXPECT_EQ(nueva.status, 200) << nueva.error;
    EXPECT_EQ(detras.get().status, 0);
    cerrojo.unlock();
    EXPECT_EQ(guardado.get().status, 200);
    // The session's count goes on from its first call: the call that made room never ran.
    EXPECT_EQ(s.Get("TVivizodOvo/Siguiente/", sesion).body, "{\"result\":[2]}");
}

// The connections closed for the cap are told per address with their number, once their
// minute is over or at the stop: the address is the one whose connection went (not the
// newcomer's), and a newcomer refused for want of room counts for its own.
TEST(ConnectionCapServer, ConnectionsClosedForTheCapAreToldPerAddressWithTheirCount) {
    std::mutex mu;
    std::vector<std::string> told;
    Compuerta compuerta;
    TestServer s(
        [](http::ServerSettings& st) {
            st.max_connections = 2;
            st.max_connections_per_address = 2;
        },
        [&](http::ServerHooks& h) {
            h.on_connections_cut = [&](const std::string& address, std::uint64_t closed,
                                       std::size_t total, std::size_t per_address) {
                std::lock_guard lock(mu);
                told.push_back(address + " " + std::to_string(closed) + " " +
                               std::to_string(total) + " " + std::to_string(per_address));
            };
            h.call_wrapper = [&compuerta, inner = h.call_wrapper](
                                 http::CallContext& ctx, const std::function<void()>& run) {
                if (ctx.method == "Nada") compuerta.Pasar();
                inner(ctx, run);
            };
        });
    const int port = s.server().port();
    // 127.0.0.2 at its share: each new one closes its own oldest (3 closed).
    std::vector<ConexionCruda> dos;
    for (int i = 0; i < 5; ++i) {
        dos.emplace_back(port, "127.0.0.2");
        ASSERT_TRUE(dos.back().Saludar());
    }
    // At the cap, one from 127.0.0.3 closes the older of 127.0.0.2's two.
    ConexionCruda tres(port, "127.0.0.3");
    ASSERT_TRUE(tres.Saludar());
    ASSERT_TRUE(EsperarA([&] {
        return std::count_if(dos.begin(), dos.end(),
                             [](ConexionCruda& c) { return c.CerradaPorElServicio(0ms); }) == 4;
    }));
    // Calls from 127.0.0.4 close the two left and then hold every connection: a newcomer
    // from 127.0.0.5 finds no room.
    std::vector<std::future<HttpsResponse>> calls;
    for (int i = 0; i < 2; ++i) {
        calls.push_back(std::async(std::launch::async, [&] {
            HttpsRequest r{.url = s.Url("TVivizodOvo/Nada/"), .local_address = "127.0.0.4"};
            return HttpsCall(r);
        }));
        ASSERT_TRUE(compuerta.Dentro(i + 1));
    }
    ConexionCruda sin_sitio(port, "127.0.0.5");
    EXPECT_TRUE(sin_sitio.CerradaPorElServicio(5s));
    compuerta.Abrir();
    for (auto& c : calls) EXPECT_EQ(c.get().status, 200);
    {
        std::lock_guard lock(mu);
        EXPECT_TRUE(told.empty());  // their minute is not over
    }
    s.server().Stop();
    std::lock_guard lock(mu);
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told,
              (std::vector<std::string>{"127.0.0.2 5 2 2", "127.0.0.3 1 2 2", "127.0.0.5 1 2 2"}));
}

// A request's head must be whole within its time of the first byte, and its body arrive
// at the minimum rate, or the connection closes; a connection silent between requests is
// not hurried, and a large body sent at a fair pace is read whole however long it takes.
TEST(ConnectionCapServer, ARequestMustArriveAtAFairPace) {
    TestServer s([](http::ServerSettings& st) {
        st.request_head_timeout = 1s;
        st.min_request_body_rate = 5000;
    });
    const int port = s.server().port();
    const std::string ruta = "/cloud/service/TVivizodOvo/%22Echo%22/";
    ConexionCruda callada(port), cabeza(port), goteo(port), justa(port);
    for (auto* c : {&callada, &cabeza, &goteo, &justa}) ASSERT_TRUE(c->Saludar());

    // Sends `trozos` pieces of `trozo` bytes, one every `pausa`, until one fails.
    auto enviar = [](ConexionCruda& c, int trozos, std::size_t trozo,
                     std::chrono::milliseconds pausa) {
        return std::async(std::launch::async, [&c, trozos, trozo, pausa] {
            for (int i = 0; i < trozos && c.Escribir(std::string(trozo, 'a')); ++i)
                std::this_thread::sleep_for(pausa);
        });
    };
    ASSERT_TRUE(cabeza.Escribir("POST " + ruta + " HTTP/1.1\r\nHost: x\r\n"));
    ASSERT_TRUE(goteo.Escribir("POST " + ruta +
                               " HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n\""));
    auto goteando = enviar(goteo, 100, 50, 100ms);  // 500 bytes a second
    constexpr int kTrozos = 20;
    constexpr std::size_t kTrozo = 3000;
    ASSERT_TRUE(justa.Escribir("POST " + ruta + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                               "Content-Length: " + std::to_string(kTrozos * kTrozo + 2) +
                               "\r\n\r\n\""));
    // 20,000 bytes a second for 3 s: well past the head's time, well within the rate.
    enviar(justa, kTrozos, kTrozo, 150ms).get();
    ASSERT_TRUE(justa.Escribir("\""));

    EXPECT_TRUE(cabeza.CerradaPorElServicio(5s));
    EXPECT_TRUE(goteo.CerradaPorElServicio(5s));
    const std::string respuesta = justa.LeerHastaCierre(10s);
    EXPECT_TRUE(respuesta.starts_with("HTTP/1.1 200 ")) << respuesta.substr(0, 80);
    EXPECT_TRUE(respuesta.ends_with(std::string(kTrozos * kTrozo, 'a') + "\"]}"))
        << respuesta.size();
    EXPECT_FALSE(callada.CerradaPorElServicio(0ms));
    goteando.get();
}

}  // namespace
}  // namespace vivi::test
