// The locking calls of one group of addresses: two at once, the others in the order they
// came, each waiting a bounded time; other groups (the /48 of an IPv6 host counting as one)
// are not held by them.
#include "core/http/locking_turn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vivi::http {
namespace {

using namespace std::chrono_literals;

TEST(LockingTurnTest, AGroupRunsTwoAtOnceAndItsOthersInTheirOrder) {
    LockingTurn turn;
    std::vector<std::string> started;
    auto enter = [&](const std::string& ip, const std::string& name) {
        turn.Enter(ip, [&started, name](bool) { started.push_back(name); });
    };
    for (int i = 0; i < 5; ++i) enter("2001:db8:48:" + std::to_string(i) + "::1", "h" + std::to_string(i));
    enter("192.0.2.1", "v4");
    EXPECT_EQ(started, (std::vector<std::string>{"h0", "h1", "v4"}));
    turn.Leave("2001:db8:48:1::1");
    turn.Leave("2001:db8:48:0::1");
    EXPECT_EQ(started, (std::vector<std::string>{"h0", "h1", "v4", "h2", "h3"}));
    turn.Leave("2001:db8:48:2::1");
    turn.Leave("2001:db8:48:3::1");
    turn.Leave("2001:db8:48:4::1");
    turn.Leave("192.0.2.1");
    EXPECT_EQ(started.size(), 6u);
    // All ended: the group runs two at once again.
    enter("2001:db8:48:9::1", "a");
    enter("2001:db8:48:9::1", "b");
    EXPECT_EQ(started.size(), 8u);
}

// A call that waits its time is answered busy and never gets the turn; the one behind it,
// whose time is not up, gets it when a running call leaves; the caller is asked to watch
// once, and told when nothing waits any more.
TEST(LockingTurnTest, ACallWaitingItsTimeIsAnsweredBusyAndNeverRuns) {
    const auto t0 = LockingTurn::Clock::time_point() + 1h;
    LockingTurn turn(5s);
    std::vector<std::string> events;
    auto enter = [&](const std::string& name, LockingTurn::Clock::time_point at) {
        return turn.Enter(
            "192.0.2.1",
            [&events, name](bool run) { events.push_back((run ? "run:" : "busy:") + name); },
            at);
    };
    EXPECT_FALSE(enter("a", t0));
    EXPECT_FALSE(enter("b", t0));
    EXPECT_TRUE(enter("c", t0)) << "the first to wait: the caller begins to watch";
    EXPECT_FALSE(enter("d", t0 + 3s)) << "already watched";

    auto expired = turn.Expire(t0 + 4s);
    EXPECT_TRUE(expired.busy.empty());
    EXPECT_TRUE(expired.waiting);

    expired = turn.Expire(t0 + 5s);
    ASSERT_EQ(expired.busy.size(), 1u);
    expired.busy[0](false);
    EXPECT_TRUE(expired.waiting) << "d's time is not up";

    turn.Leave("192.0.2.1");
    EXPECT_EQ(events, (std::vector<std::string>{"run:a", "run:b", "busy:c", "run:d"}));
    expired = turn.Expire(t0 + 60s);
    EXPECT_TRUE(expired.busy.empty());
    EXPECT_FALSE(expired.waiting) << "nothing waits: the watch ends";
    // The next call to wait asks for a watch again.
    EXPECT_TRUE(enter("e", t0 + 61s));
}

}  // namespace
}  // namespace vivi::http
