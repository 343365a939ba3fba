// The locking calls of one group of addresses: two at once, the others in the order they
// came; other groups (the /48 of an IPv6 host counting as one) are not held by them.
#include "core/http/locking_turn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vivi::http {
namespace {

TEST(LockingTurnTest, AGroupRunsTwoAtOnceAndItsOthersInTheirOrder) {
    LockingTurn turn;
    std::vector<std::string> started;
    auto enter = [&](const std::string& ip, const std::string& name) {
        turn.Enter(ip, [&started, name] { started.push_back(name); });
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

}  // namespace
}  // namespace vivi::http
