// Which connection makes room for a new one, within the cap and each address's share, and
// the server keeping to it.
#include "core/http/connection_cap.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "support/conexion_cruda.h"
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
constexpr auto H = Activity::kHandshake;
constexpr auto B = Activity::kBusy;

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

}  // namespace
}  // namespace vivi::test
