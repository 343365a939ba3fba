// Calls of methods published with AddLocking, held up by the lock they take (the test
// holds it): they keep no worker from the other calls, one address's many leave another
// address its turn, one whose client has left or that waited too long for its turn never
// begins, and their session's later calls and its end still wait for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/cliente_en_sesion.h"
#include "test_server.h"

namespace vivi::test {
namespace {

using namespace std::chrono_literals;

// Where a call that wrongly waits would wait for ever (the test then lets the lock go).
constexpr auto kPrompt = 10s;
// Long enough for a call that wrongly runs to have run.
constexpr auto kMoment = 300ms;

std::future<HttpsResponse> GetLater(const TestServer& s, const std::string& path,
                                    const std::string& session = "") {
    return std::async(std::launch::async, [&s, path, session] { return s.Get(path, session); });
}

// A call of the locking method in the session, once it has come in and waits for the
// lock that the test holds.
std::future<HttpsResponse> HeldUp(const TestServer& s, const std::string& session) {
    ResetLockers();
    auto call = GetLater(s, "TVivizodOvo/Cerrojo/", session);
    EXPECT_TRUE(WaitForLockers(1));
    return call;
}

// The position of an event in the log (the end when it is not there).
std::size_t Position(const EventLog& log, const std::string& event) {
    const auto events = log.Events();
    return std::find(events.begin(), events.end(), event) - events.begin();
}

TEST(LockingTest, CallsWaitingForTheLockLeaveTheWorkersToOtherCalls) {
    TestServer s([](http::ServerSettings& st) {
        st.threads = 2;
        st.locking_threads = 2;
    });
    const std::string kept = SessionOf(s.Get("TVivizodOvo/Nada/"));
    ResetLockers();
    std::unique_lock held(TestLock());
    std::vector<std::future<HttpsResponse>> lockers;
    for (int i = 0; i < 8; ++i) lockers.push_back(GetLater(s, "TVivizodOvo/Cerrojo/"));
    ASSERT_TRUE(WaitForLockers(2));
    std::this_thread::sleep_for(kMoment);  // the others come in and queue

    auto reads = std::async(std::launch::async, [&] {
        return std::make_pair(s.Get("TVivizodOvo/Echo/kept/", kept),
                              s.Get("TVivizodOvo/Echo/new/"));
    });
    const bool answered = reads.wait_for(kPrompt) == std::future_status::ready;
    held.unlock();
    ASSERT_TRUE(answered) << "a read waited for the lock";
    const auto [in_kept, in_new] = reads.get();
    EXPECT_EQ(in_kept.body, R"({"result":["kept"]})");
    EXPECT_EQ(in_new.body, R"({"result":["new"]})");
    for (auto& l : lockers) EXPECT_EQ(l.get().body, R"({"result":[1]})");
}

// One address's many locking calls (saves that queue for the booking lock) take two threads
// of the pool at most, their others waiting in the address's own queue: another address's
// call reaches the lock beside them at once, behind those two alone, and every call of
// both is answered in its turn.
TEST(LockingTest, OneAddresssManyLockingCallsLeaveAnotherAddressItsTurn) {
    TestServer s([](http::ServerSettings& st) { st.locking_threads = 4; });
    ResetLockers();
    std::unique_lock held(TestLock());
    std::vector<std::future<HttpsResponse>> flood;
    for (int i = 0; i < 16; ++i) {
        flood.push_back(std::async(std::launch::async, [&s] {
            return ClienteEnSesion("127.0.0.1").Get(s.Url("TVivizodOvo/Cerrojo/"));
        }));
    }
    ASSERT_TRUE(WaitForLockers(2));
    EXPECT_FALSE(WaitForLockers(3, kMoment)) << "the address holds two threads at most";
    auto other = std::async(std::launch::async, [&s] {
        return ClienteEnSesion("127.0.0.2").Get(s.Url("TVivizodOvo/Cerrojo/"));
    });
    EXPECT_TRUE(WaitForLockers(3, kPrompt)) << "the other address's call waits for the lock";
    held.unlock();
    EXPECT_EQ(other.get().body, R"({"result":[1]})");
    for (auto& f : flood) EXPECT_EQ(f.get().body, R"({"result":[1]})");
}

// A locking call from `address` whose client gives up after `patience`, closing its
// connection, as a booking engine does before it sends the save again.
std::future<HttpsResponse> Impatient(const TestServer& s, const std::string& address,
                                     std::chrono::milliseconds patience) {
    return std::async(std::launch::async, [&s, address, patience] {
        HttpsRequest r;
        r.url = s.Url("TVivizodOvo/Cerrojo/");
        r.local_address = address;
        r.timeout_ms = patience.count();
        return HttpsCall(r);
    });
}

// One address sends 20 saves at once and gives up on them while the first two hold the
// lock: those still waiting for their turn when their clients left never begin (before,
// each ran in its turn, all 20 stored and 18 never answered). The two that had begun run
// to their end; the address's turn is free again after them, for its next save and for
// another address's.
TEST(LockingTest, SavesWhoseClientsLeftWhileTheyWaitedForTheirTurnNeverBegin) {
    TestServer s([](http::ServerSettings& st) { st.locking_threads = 4; });
    ResetLockers();
    std::unique_lock held(TestLock());
    std::vector<std::future<HttpsResponse>> flood;
    for (int i = 0; i < 20; ++i) flood.push_back(Impatient(s, "127.0.0.1", 1500ms));
    ASSERT_TRUE(WaitForLockers(2));
    for (auto& f : flood) EXPECT_EQ(f.get().status, 0) << "answered while the lock was held";
    std::this_thread::sleep_for(kMoment);  // their closes reach the service
    held.unlock();
    EXPECT_FALSE(WaitForLockers(3, 2 * kMoment)) << "a save of a client gone has begun";

    ResetLockers();
    auto other = std::async(std::launch::async, [&s] {
        return ClienteEnSesion("127.0.0.2").Get(s.Url("TVivizodOvo/Cerrojo/"));
    });
    ClienteEnSesion same("127.0.0.1");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(same.Get(s.Url("TVivizodOvo/Cerrojo/")).body, R"({"result":[1]})");
    EXPECT_EQ(other.get().body, R"({"result":[1]})");
}

// A save that waits for its turn as long as a call may wait for a worker is answered busy
// in the same form, and never runs: its client, which sends it again, does not get it
// stored twice. Another address's save and the saves that had their turn are answered as
// ever once the lock is free.
TEST(LockingTest, ASaveWaitingPastTheTimeForItsTurnIsAnsweredBusyAndNeverRuns) {
    TestServer s([](http::ServerSettings& st) {
        st.locking_threads = 4;
        st.call_wait = 1s;
    });
    ResetLockers();
    std::unique_lock held(TestLock());
    std::vector<std::future<HttpsResponse>> turns;
    for (int i = 0; i < 2; ++i) turns.push_back(Impatient(s, "127.0.0.1", 30s));
    ASSERT_TRUE(WaitForLockers(2));
    const auto sent = std::chrono::steady_clock::now();
    auto late = Impatient(s, "127.0.0.1", 30s);
    auto other = Impatient(s, "127.0.0.2", 30s);
    EXPECT_TRUE(WaitForLockers(3, kPrompt)) << "the other address's save waits for the lock";
    ASSERT_EQ(late.wait_for(kPrompt), std::future_status::ready) << "its wait has no end";
    const auto waited = std::chrono::steady_clock::now() - sent;
    const auto busy = late.get();
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, R"({"error":"Server busy, try again in a few seconds"})");
    EXPECT_EQ(busy.headers.count("retry-after"), 1u);
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 3s);
    held.unlock();
    for (auto& t : turns) EXPECT_EQ(t.get().body, R"({"result":[1]})");
    EXPECT_EQ(other.get().body, R"({"result":[1]})");
    EXPECT_FALSE(WaitForLockers(4, kMoment)) << "the save answered busy has run";
}

TEST(LockingTest, TheSessionsNextCallAndItsEndWaitForItsLockingCall) {
    TestServer s;
    const std::string id = SessionOf(s.Get("TVivizodOvo/Nada/"));
    std::unique_lock held(TestLock());
    auto locker = HeldUp(s, id);
    auto next = GetLater(s, "TVivizodOvo/Echo/after/", id);
    EXPECT_EQ(next.wait_for(kMoment), std::future_status::timeout);
    held.unlock();
    EXPECT_EQ(locker.get().status, 200);
    EXPECT_EQ(next.get().body, R"({"result":["after"]})");
    EXPECT_LT(Position(s.log(), "commit:Cerrojo"), Position(s.log(), "commit:Echo"));

    // Closed while its locking call runs: the end comes after the call.
    held.lock();
    locker = HeldUp(s, id);
    EXPECT_EQ(s.Get("CloseSession/", id).status, 200);
    EXPECT_FALSE(s.log().WaitFor("disconnect:" + id, kMoment));
    held.unlock();
    EXPECT_EQ(locker.get().status, 200);
    EXPECT_TRUE(s.log().WaitFor("disconnect:" + id));
    EXPECT_EQ(s.Get("TVivizodOvo/Nada/", id).status, 403);
}

TEST(LockingTest, StopWaitsForTheLockingCallsAndEndsTheirSessionsAfterThem) {
    TestServer s;
    const std::string id = SessionOf(s.Get("TVivizodOvo/Nada/"));
    std::unique_lock held(TestLock());
    auto locker = HeldUp(s, id);
    auto next = GetLater(s, "TVivizodOvo/Echo/after/", id);
    std::this_thread::sleep_for(kMoment);  // it comes in and waits for its turn
    auto stopped = std::async(std::launch::async, [&] { s.server().Stop(); });
    EXPECT_EQ(stopped.wait_for(kMoment), std::future_status::timeout);
    held.unlock();
    stopped.get();
    // Both had been read whole: they answer before the server is down.
    EXPECT_EQ(locker.get().body, R"({"result":[1]})");
    EXPECT_EQ(next.get().body, R"({"result":["after"]})");
    // What the session had begun runs to its end, in order, and then the session ends.
    ASSERT_TRUE(s.log().Contains("disconnect:" + id));
    EXPECT_LT(Position(s.log(), "commit:Cerrojo"), Position(s.log(), "commit:Echo"));
    EXPECT_LT(Position(s.log(), "commit:Echo"), Position(s.log(), "disconnect:" + id));
    // Started again, the server serves locking calls as before.
    s.server().Start();
    EXPECT_EQ(s.Get("TVivizodOvo/Cerrojo/").body, R"({"result":[1]})");
}

}  // namespace
}  // namespace vivi::test
