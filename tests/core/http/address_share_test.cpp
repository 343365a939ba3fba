// Long calls from one client address on many connections, or from the many addresses of one
// host: they take no more than their share of the workers, so a client at another address
// is answered as fast as alone, and a client that has proven itself as fast as alone beside
// hundreds of addresses that have not; a lone address still runs its whole share at once,
// its calls that wait for it are answered, in a stop too, and one that waits too long is
// answered busy while its session and connection go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/cliente_en_sesion.h"
#include "support/conexion_cruda.h"
#include "support/ruta_local.h"
#include "test_server.h"

namespace vivi::test {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

constexpr auto kFlood = "127.0.0.1";
constexpr auto kBystander = "127.0.0.2";

// Clients calling "Ocupar" without pause until destroyed, each on a connection and in a
// session of its own: `connections` from each address (IPv6 ones call [::1]).
class Inundacion {
  public:
    Inundacion(TestServer& s, const std::vector<std::string>& addresses, int connections,
               int ms) {
        for (const auto& address : addresses) {
            const std::string host = address.find(':') == std::string::npos ? "127.0.0.1" : "[::1]";
            const std::string url = "https://" + host + ":" + std::to_string(s.server().port()) +
                                    "/cloud/service/TVivizodOvo/Ocupar/" + std::to_string(ms) + "/";
            for (int i = 0; i < connections; ++i) {
                threads_.emplace_back([this, address, url](std::stop_token stop) {
                    ClienteEnSesion c(address);
                    while (!stop.stop_requested()) {
                        if (c.Get(url).status == 200) ++answered_;
                    }
                });
            }
        }
    }
    Inundacion(TestServer& s, int connections, int ms)
        : Inundacion(s, {kFlood}, connections, ms) {}
    // Every client stops after its call under way, all at once.
    ~Inundacion() {
        for (auto& t : threads_) t.request_stop();
    }
    int answered() const { return answered_; }

  private:
    std::atomic<int> answered_{0};
    std::vector<std::jthread> threads_;  // joined first, before answered_ goes
};

// Until the server holds n sessions: every client of a flood has been read once (a session
// each), so their handshakes are behind them and their calls run or wait for their turn.
void EsperarSesiones(TestServer& s, std::size_t n) {
    const auto deadline = Reloj::now() + 30s;
    while (s.server().session_count() < n && Reloj::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(s.server().session_count(), n);
}

double Ms(Reloj::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A client that calls on a new connection every time, keeping its session (as the booking
// engines that called beside the issue's floods did): the handshake is part of each call.
class Testigo {
  public:
    Testigo(const TestServer& s, std::string address, std::string user = "")
        : s_(s), address_(std::move(address)), user_(std::move(user)) {}

    HttpsResponse Get(const std::string& path) {
        HttpsRequest r;
        r.url = s_.Url(path);
        r.local_address = address_;
        r.user = user_;
        r.timeout_ms = 20000;
        if (!session_.empty()) r.headers.push_back("Pragma: dssession=" + session_);
        auto reply = HttpsCall(r);
        if (session_.empty()) session_ = SessionOf(reply);
        return reply;
    }
    // The times of n calls, with a pause after each; each must answer 200.
    std::vector<Reloj::duration> Tiempos(const std::string& path, int n,
                                         std::chrono::milliseconds pausa) {
        std::vector<Reloj::duration> t;
        for (int i = 0; i < n; ++i) {
            const auto inicio = Reloj::now();
            const auto r = Get(path);
            t.push_back(Reloj::now() - inicio);
            EXPECT_EQ(r.status, 200) << address_ << " " << path << ": " << r.error << r.body;
            std::this_thread::sleep_for(pausa);
        }
        return t;
    }
    static Reloj::duration Mediana(std::vector<Reloj::duration> t) {
        std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
        return t[t.size() / 2];
    }

  private:
    const TestServer& s_;
    const std::string address_;
    const std::string user_;
    std::string session_;
};

// The issue's measure for a client beside a flood: every call answered within 10 times its
// median alone. The median counts as 20 ms at least: the flood's hundreds of clients share
// the test's processor with it, and a loaded machine under the sanitizers stalls a call now
// and then by a few tens of milliseconds, and once in a while one call by a few hundred (265
// ms seen under ThreadSanitizer as seven other heavy tests started): one call of the series
// may stall so, never two. A client that waited for the flood's calls would wait at each
// of them, and for hundreds of milliseconds or seconds.
void CadaVezComoSolo(const std::string& quien, Reloj::duration solo,
                     std::vector<Reloj::duration> junto) {
    ASSERT_GE(junto.size(), 2u);
    const auto limite = 10 * std::max<Reloj::duration>(solo, 20ms);
    std::sort(junto.begin(), junto.end(), std::greater<>());
    const auto peor = junto[0];
    const auto segundo = junto[1];
    EXPECT_LE(segundo, limite) << quien << ": alone " << Ms(solo) << " ms, beside: median "
                               << Ms(Testigo::Mediana(junto)) << " ms, worst " << Ms(peor)
                               << " ms, next " << Ms(segundo) << " ms";
}

// The issue's measure, with calls that hold their workers without using the processor:
// the bystander's median beside 16 connections of long calls stays within 10 times its
// median alone (a floor of 2 ms keeps timer noise out of the comparison).
TEST(AddressShareTest, LongCallsFromOneAddressLeaveAnotherAddressItsSpeed) {
    TestServer s;
    ClienteEnSesion bystander(kBystander);
    const std::string echo = s.Url("TVivizodOvo/Echo/x/");
    ASSERT_EQ(bystander.Get(echo).status, 200);
    const auto alone = bystander.Mediana(echo, 15, 20ms);
    Reloj::duration beside{};
    int answered = 0;
    {
        Inundacion flood(s, 16, 200);
        std::this_thread::sleep_for(500ms);  // every worker the flood may have is taken
        beside = bystander.Mediana(echo, 21, 20ms);
        answered = flood.answered();
    }
    const auto limit = 10 * std::max<Reloj::duration>(alone, 2ms);
    EXPECT_LE(beside, limit) << "alone " << Ms(alone) << " ms, beside " << Ms(beside) << " ms";
    EXPECT_GT(answered, 0) << "the flood's own calls still run";
}

// A booking engine alone at its address, many calls at once: its whole share runs at once
// (as many calls as the workers set to run them; the one kept beside them stays free), and
// every call is answered.
TEST(AddressShareTest, ALoneAddressRunsItsWholeShareAtOnce) {
    TestServer s([](http::ServerSettings& st) { st.threads = 8; });
    ResetBusy();
    std::vector<std::future<HttpsResponse>> calls;
    for (int i = 0; i < 12; ++i) {
        calls.push_back(std::async(std::launch::async, [&s] {
            return ClienteEnSesion(kFlood).Get(s.Url("TVivizodOvo/Ocupar/1000/"));
        }));
    }
    for (auto& c : calls) EXPECT_EQ(c.get().body, R"({"result":[1000]})");
    EXPECT_EQ(MostBusy(), 8);
}

// Calls that wait in their address's queue when the server stops have been read whole:
// they run, and their replies go out before the stop ends.
TEST(AddressShareTest, CallsWaitingForTheirShareAreAnsweredAtAStop) {
    TestServer s;
    ResetBusy();
    std::vector<std::future<HttpsResponse>> calls;
    for (int i = 0; i < 9; ++i) {
        calls.push_back(std::async(std::launch::async, [&s] {
            return ClienteEnSesion(kFlood).Get(s.Url("TVivizodOvo/Ocupar/1000/"));
        }));
    }
    // Each opened its session once read: then all but four wait.
    const auto deadline = Reloj::now() + 10s;
    while (s.server().session_count() < 9 && Reloj::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(s.server().session_count(), 9u);
    EXPECT_EQ(MostBusy(), 4);
    EXPECT_EQ(s.server().Stop(), 0u);
    for (auto& c : calls) EXPECT_EQ(c.get().body, R"({"result":[1000]})");
}

// The issue's case: a host with a /48 floods from 250 of its /64s, each on one connection
// of long calls. They count as one group of addresses: a client at another address (on a
// new connection for every call, so its handshakes too) is answered each time as fast as
// alone.
TEST(AddressShareTest, TheAddressesOfOneHostLeaveAnotherClientItsSpeed) {
    const RutaLocal ruta("2001:db8:48::/48");
    if (!ruta.Lista()) GTEST_SKIP() << ruta.Motivo();
    TestServer s([](http::ServerSettings& st) {
        st.threads = 2;
        st.call_wait = 3s;  // the flood's calls that wait are answered after the measure
    });
    Testigo testigo(s, kBystander);
    const std::string echo = "TVivizodOvo/Echo/x/";
    ASSERT_EQ(testigo.Get(echo).status, 200);
    const auto solo = Testigo::Mediana(testigo.Tiempos(echo, 15, 20ms));
    std::vector<std::string> host;
    for (int i = 0; i < 250; ++i) host.push_back("2001:db8:48:" + std::to_string(i) + "::1");
    std::vector<Reloj::duration> junto;
    int answered = 0;
    {
        Inundacion flood(s, host, 1, 300);
        EsperarSesiones(s, 1 + host.size());
        junto = testigo.Tiempos(echo, 21, 20ms);
        answered = flood.answered();
    }
    CadaVezComoSolo("bystander", solo, junto);
    EXPECT_GT(answered, 0) << "the host's calls still run";
}

// Slow calls from any number of addresses (each a group of its own, each call holding its
// worker longer than a call may wait for one) take the workers set and, for a call each in
// turn, one kept worker; a booking engine whose calls are short finds the other each time,
// on a new connection for every call: never answered busy, each call as fast as alone.
TEST(AddressShareTest, SlowCallsFromManyAddressesLeaveAClientOfShortCallsItsSpeed) {
    for (const int n : {10, 250}) {
        SCOPED_TRACE(n);
        TestServer s([](http::ServerSettings& st) {
            st.threads = 2;
            st.call_wait = 3s;
        });
        Testigo testigo(s, kBystander);
        const std::string echo = "TVivizodOvo/Echo/x/";
        ASSERT_EQ(testigo.Get(echo).status, 200);
        const auto solo = Testigo::Mediana(testigo.Tiempos(echo, 15, 20ms));
        std::vector<std::string> direcciones;
        for (int i = 1; i <= n; ++i) direcciones.push_back("127.0.1." + std::to_string(i));
        std::vector<Reloj::duration> junto;
        {
            Inundacion flood(s, direcciones, 1, 6000);
            EsperarSesiones(s, 1 + direcciones.size());
            junto = testigo.Tiempos(echo, 21, 100ms);
        }
        CadaVezComoSolo("bystander", solo, junto);
    }
}

// With a client password, a booking engine that sends it and a staff user who has logged
// in (their sessions proven) are answered each time as fast as alone beside 250 addresses
// whose sessions have proven nothing, each on one connection of long calls.
TEST(AddressShareTest, ProvenSessionsBesideManyAddressesAreAnsweredAsAlone) {
    TestServer s(
        [](http::ServerSettings& st) {
            st.threads = 2;
            st.call_wait = 3s;
        },
        [](http::ServerHooks& h) {
            h.admit = [](std::string_view authorization, const std::string&, std::string_view) {
                // "Basic " + base64("probado:")
                return authorization == "Basic cHJvYmFkbzo=" ? http::Admission::kProven
                                                             : http::Admission::kAdmitted;
            };
        });
    Testigo motor(s, "127.0.0.2", "probado");
    Testigo personal(s, "127.0.0.3");
    const std::string echo = "TVivizodOvo/Echo/x/";
    ASSERT_EQ(motor.Get(echo).status, 200);
    ASSERT_EQ(personal.Get("TVivizodOvo/Acreditar/").status, 200);
    const auto soloMotor = Testigo::Mediana(motor.Tiempos(echo, 15, 20ms));
    const auto soloPersonal = Testigo::Mediana(personal.Tiempos(echo, 15, 20ms));
    std::vector<std::string> direcciones;
    for (int i = 1; i <= 250; ++i) direcciones.push_back("127.0.1." + std::to_string(i));
    std::vector<Reloj::duration> juntoMotor, juntoPersonal;
    int answered = 0;
    {
        Inundacion flood(s, direcciones, 1, 300);
        EsperarSesiones(s, 2 + direcciones.size());
        std::jthread otro([&] { juntoPersonal = personal.Tiempos(echo, 21, 20ms); });
        juntoMotor = motor.Tiempos(echo, 21, 20ms);
        otro.join();
        answered = flood.answered();
    }
    CadaVezComoSolo("booking engine", soloMotor, juntoMotor);
    CadaVezComoSolo("staff user", soloPersonal, juntoPersonal);
    EXPECT_GT(answered, 0) << "the flood's calls still run";
}

// A call that finds no worker for it within the time allowed is answered 503 at once, with
// Retry-After and the protocol's error form; its session stays valid, its connection open,
// and the next call on both is answered once workers are free again.
TEST(AddressShareTest, ACallThatFindsNoWorkerInTimeIsAnsweredBusyAndGoesOn) {
    EventLog busy;
    TestServer s([](http::ServerSettings& st) {
        st.threads = 1;  // three calls at once from three addresses take every worker
        st.call_wait = 1s;
    },
                 [&busy](http::ServerHooks& h) {
                     h.on_busy = [&busy](const std::string& ip) { busy.Add("busy:" + ip); };
                 });
    ConexionCruda c(s.server().port(), "127.0.0.3");
    ASSERT_TRUE(c.Saludar());
    auto pedir = [&](const std::string& path, const std::string& session) {
        std::string r = "GET /cloud/service/TVivizodOvo/" + path + " HTTP/1.1\r\nHost: x\r\n";
        if (!session.empty()) r += "Pragma: dssession=" + session + "\r\n";
        EXPECT_TRUE(c.Escribir(r + "\r\n"));
        return c.LeerRespuesta(10s);
    };
    const std::string primera = pedir("Echo/a/", "");
    ASSERT_NE(primera.find("200 OK"), std::string::npos) << primera;
    const auto p = primera.find("dssession=") + 10;
    const std::string session = primera.substr(p, primera.find(',', p) - p);

    ResetBusy();
    // Clients whose calls were short so far: each finds a worker, the kept ones too.
    const auto addresses = {"127.0.0.1", "127.0.0.2", "127.0.0.4"};
    for (const char* address : addresses)
        ASSERT_EQ(ClienteEnSesion(address).Get(s.Url("TVivizodOvo/Echo/x/")).status, 200);
    std::vector<std::future<HttpsResponse>> flood;
    for (const char* address : addresses) {
        flood.push_back(std::async(std::launch::async, [&s, address] {
            return ClienteEnSesion(address).Get(s.Url("TVivizodOvo/Ocupar/4000/"));
        }));
    }
    const auto deadline = Reloj::now() + 10s;
    while (MostBusy() < 3 && Reloj::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(MostBusy(), 3);

    const auto inicio = Reloj::now();
    const std::string ocupada = pedir("Echo/b/", session);
    const auto espera = Reloj::now() - inicio;
    EXPECT_NE(ocupada.find("HTTP/1.1 503"), std::string::npos) << ocupada;
    EXPECT_NE(ocupada.find("Retry-After: 1\r\n"), std::string::npos) << ocupada;
    EXPECT_NE(ocupada.find("dssession=" + session + ","), std::string::npos) << ocupada;
    EXPECT_TRUE(ocupada.ends_with("\r\n\r\n{\"error\":\"Server busy, try again in a few seconds\"}"))
        << ocupada;
    EXPECT_GE(espera, 1s);
    EXPECT_LT(espera, 3s) << "answered while the long calls still hold the workers";
    EXPECT_TRUE(busy.Contains("busy:127.0.0.3"));

    for (auto& f : flood) EXPECT_EQ(f.get().status, 200);
    const std::string despues = pedir("Echo/c/", session);
    EXPECT_NE(despues.find("200 OK"), std::string::npos) << despues;
    EXPECT_TRUE(despues.ends_with("{\"result\":[\"c\"]}")) << despues;
}

}  // namespace
}  // namespace vivi::test
