#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "test_server.h"

namespace vivi::test {
namespace {

using namespace std::chrono_literals;

// Siguiente increments a counter kept in session state, so the first call in a new session returns
// 1 and a second call that carries the same id returns 2.
TEST(SessionTest, SecondCallWithTheSessionReachesTheSameState) {
    TestServer s;
    auto first = s.Get("TVivizodOvo/Siguiente/");
    auto id = SessionOf(first);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(first.body, R"({"result":[1]})");
    auto second = s.Get("TVivizodOvo/Siguiente/", id);
    EXPECT_EQ(second.body, R"({"result":[2]})");
    EXPECT_EQ(SessionOf(second), id);

    // Values are kept per session, their keys without regard to case.
    s.Get("TVivizodOvo/Guardar/Clave/valor/", id);
    // The value is stored under "Clave" and read as "CLAVE", so the match shows that key lookup
    // ignores case.
    EXPECT_EQ(s.Get("TVivizodOvo/Leer/CLAVE/", id).body, R"({"result":["valor"]})");

    // Another session starts from scratch.
    auto other = s.Get("TVivizodOvo/Siguiente/");
    EXPECT_NE(SessionOf(other), id);
    EXPECT_EQ(other.body, R"({"result":[1]})");
    // A key never set in this session reads back as an empty string rather than failing.
    EXPECT_EQ(s.Get("TVivizodOvo/Leer/clave/", SessionOf(other)).body, R"({"result":[""]})");
}

TEST(SessionTest, UserComesFromBasicAuthorizationAndConnectRunsOnce) {
    TestServer s;
    // The third argument sets the request's user; Usuario joins the session's user and client
    // address with "|".
    auto r = s.Get("TVivizodOvo/Usuario/", "", "VSMB");
    EXPECT_EQ(r.body, R"({"result":["VSMB|127.0.0.1"]})");
    auto id = SessionOf(r);
    EXPECT_TRUE(s.log().Contains("connect:VSMB:" + id));
    s.Get("TVivizodOvo/Nada/", id);
    auto events = s.log().Events();
    // Exactly one connect event is expected, so the connect hook fires when the session is made,
    // not on each later call.
    EXPECT_EQ(std::count(events.begin(), events.end(), "connect:VSMB:" + id), 1);

    // With no user the user part is empty, in both the reply and the "connect::" event.
    auto anon = s.Get("TVivizodOvo/Usuario/");
    EXPECT_EQ(anon.body, R"({"result":["|127.0.0.1"]})");
    EXPECT_TRUE(s.log().Contains("connect::" + SessionOf(anon)));
}

TEST(SessionTest, UnknownSessionIs403) {
    TestServer s;
    // The id is one this new server never handed out; the reply must be 403 with a JSON body whose
    // first key is SessionExpired.
    auto r = s.Get("TVivizodOvo/Echo/x/", "123.456.789");
    EXPECT_EQ(r.status, 403);
    EXPECT_TRUE(r.body.starts_with(R"({"SessionExpired":")")) << r.body;
}

TEST(SessionTest, CloseSessionEndsIt) {
    TestServer s;
    auto id = SessionOf(s.Get("TVivizodOvo/Nada/"));
    // CloseSession sits beside the published class in the URL, not inside it.
    auto r = s.Get("CloseSession/", id);
    EXPECT_EQ(r.status, 200);
    // WaitFor rather than Contains, so the disconnect event may be logged after the reply arrives.
    EXPECT_TRUE(s.log().WaitFor("disconnect:" + id));
    EXPECT_EQ(s.Get("TVivizodOvo/Nada/", id).status, 403);
    EXPECT_EQ(s.server().session_count(), 0u);
}

TEST(SessionTest, IdleSessionTimesOutAndDisconnects) {
    // A short time-out and a frequent sweep let expiry show within the test's own run time.
    TestServer s([](http::ServerSettings& st) {
        st.session_timeout = 1000ms;
        st.sweep_interval = 50ms;
    });
    auto r = s.Get("TVivizodOvo/Nada/");
    EXPECT_TRUE(r.headers["pragma"].ends_with(",dssessionexpires=1000")) << r.headers["pragma"];
    auto id = SessionOf(r);
    auto kept = SessionOf(s.Get("TVivizodOvo/Nada/"));
    // Calls keep a session alive past the time-out.
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    // For about 1500 ms, kept is called every 100 ms, so it is never idle for 1000 ms, while id
    // stays idle past its time-out.
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(s.Get("TVivizodOvo/Nada/", kept).status, 200);
    }
    EXPECT_TRUE(s.log().WaitFor("disconnect:" + id));
    EXPECT_FALSE(s.log().Contains("disconnect:" + kept));
    EXPECT_EQ(s.Get("TVivizodOvo/Nada/", id).status, 403);
}

// The room comes from the address that holds the most sessions used once, its longest idle
// first; a session used again holds a kept place and is not among them.
TEST(SessionTest, FullTableClosesTheLongestIdleSession) {
    // A small table, so a few sessions are enough to fill it.
    TestServer s([](http::ServerSettings& st) {
        st.max_sessions = 4;
        st.max_used_once_sessions = 4;
    });
    // Sends each call from a chosen local address, so the server sees the sessions as coming from
    // different clients.
    auto from = [&](const std::string& address, const std::string& session = "") {
        HttpsRequest r{.url = s.Url("TVivizodOvo/Nada/"), .local_address = address};
        if (!session.empty()) r.headers.push_back("Pragma: dssession=" + session);
        return HttpsCall(r);
    };
    auto a = SessionOf(from("127.0.0.2"));
    auto b = SessionOf(from("127.0.0.2"));
    auto x = SessionOf(from("127.0.0.3"));
    // The pause makes a, b and x measurably older than the sessions created after it.
    std::this_thread::sleep_for(10ms);
    ASSERT_EQ(from("127.0.0.2", a).status, 200);  // a is kept now, b the address's last
    auto c = SessionOf(from("127.0.0.4"));
    auto d = SessionOf(from("127.0.0.5"));
    auto e = SessionOf(from("127.0.0.6"));
    // Of all the sessions created, only b is expected to be closed.
    EXPECT_TRUE(s.log().WaitFor("disconnect:" + b));
    EXPECT_EQ(from("127.0.0.2", b).status, 403);
    for (const auto& [id, address] : std::initializer_list<std::pair<std::string, const char*>>{
             {a, "127.0.0.2"}, {x, "127.0.0.3"}, {c, "127.0.0.4"}, {d, "127.0.0.5"},
             {e, "127.0.0.6"}})
        EXPECT_EQ(from(address, id).status, 200) << address;
    // The five sessions that remain are a, x, c, d and e.
    EXPECT_EQ(s.server().session_count(), 5u);
}

// Reunir waits for a second caller: it meets one only when two calls run at once.
TEST(SessionTest, CallsOfOneSessionNeverOverlapWhileSessionsRunInParallel) {
    // Reunir returns true only when a second Reunir call arrives within its wait.
    TestServer s;
    auto a = SessionOf(s.Get("TVivizodOvo/Nada/"));
    auto b = SessionOf(s.Get("TVivizodOvo/Nada/"));
    // Runs two Reunir calls at the same time on the given sessions, after resetting the meeting
    // count.
    auto both = [&](const std::string& x, const std::string& y) {
        ResetMeeting();
        auto f1 = std::async(std::launch::async, [&] { return s.Get("TVivizodOvo/Reunir/", x); });
        auto f2 = std::async(std::launch::async, [&] { return s.Get("TVivizodOvo/Reunir/", y); });
        return std::make_pair(f1.get().body, f2.get().body);
    };
    // Two different sessions: both calls are in progress together, so each one sees the other and
    // returns true.
    auto parallel = both(a, b);
    EXPECT_EQ(parallel.first, R"({"result":[true]})");
    EXPECT_EQ(parallel.second, R"({"result":[true]})");
    auto same = both(a, a);
    // The first of the two waits alone; the second only comes in after it.
    EXPECT_TRUE(same.first == R"({"result":[false]})" || same.second == R"({"result":[false]})")
        << same.first << " " << same.second;
}

TEST(SessionTest, StopEndsSessionsAndStartListensAgainOnTheSamePort) {
    TestServer s;
    auto id = SessionOf(s.Get("TVivizodOvo/Nada/"));
    const auto port = s.server().port();
    // Stop runs the disconnect hook for open sessions before it returns, which is why Contains
    // suffices here.
    s.server().Stop();
    EXPECT_TRUE(s.log().Contains("disconnect:" + id));
    // Status 0 means no HTTP reply: nothing is listening while the server is stopped.
    EXPECT_EQ(s.Get("TVivizodOvo/Nada/").status, 0);
    s.server().Start();
    EXPECT_EQ(s.server().port(), port);
    // The session ended with the stop, so its id is refused after the restart while new calls are
    // answered.
    EXPECT_EQ(s.Get("TVivizodOvo/Nada/", id).status, 403);
    EXPECT_EQ(s.Get("TVivizodOvo/Echo/otra/").body, R"({"result":["otra"]})");
}

}  // namespace
}  // namespace vivi::test
