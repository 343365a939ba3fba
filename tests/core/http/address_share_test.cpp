// Long calls from one client address on many connections: they take no more than their
// address's share of the workers, so a client at another address is answered as fast as
// alone, while a lone address still runs its whole share at once, and its calls that wait
// for it are answered, in a stop too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/cliente_en_sesion.h"
#include "test_server.h"

namespace vivi::test {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

constexpr auto kFlood = "127.0.0.1";
constexpr auto kBystander = "127.0.0.2";

// Clients at one address calling "Ocupar" on connections of their own until destroyed.
class Inundacion {
  public:
    Inundacion(const TestServer& s, int connections, int ms) {
        for (int i = 0; i < connections; ++i) {
            threads_.emplace_back([this, &s, ms](std::stop_token stop) {
                ClienteEnSesion c(kFlood);
                const std::string url = s.Url("TVivizodOvo/Ocupar/" + std::to_string(ms) + "/");
                while (!stop.stop_requested()) {
                    if (c.Get(url).status == 200) ++answered_;
                }
            });
        }
    }
    int answered() const { return answered_; }

  private:
    std::atomic<int> answered_{0};
    std::vector<std::jthread> threads_;  // joined first, before answered_ goes
};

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
    EXPECT_LE(beside, limit) << "alone "
                             << std::chrono::duration<double, std::milli>(alone).count()
                             << " ms, beside "
                             << std::chrono::duration<double, std::milli>(beside).count()
                             << " ms";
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

}  // namespace
}  // namespace vivi::test
