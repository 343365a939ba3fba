// How many new connections one address may open: a burst at once, then a steady rate.
#include "core/http/connection_rate.h"

#include <gtest/gtest.h>

#include <string>

namespace vivi::http {
namespace {

using namespace std::chrono_literals;
using Clock = ConnectionRate::Clock;

// How many of `n` new connections from `address` at `now` are let in.
int Admitted(ConnectionRate& rate, const std::string& address, int n, Clock::time_point now) {
    int admitted = 0;
    for (int i = 0; i < n; ++i) admitted += rate.Take(address, now);
    return admitted;
}

TEST(ConnectionRate, ABurstOfTenSecondsWorthThenTheRate) {
    const auto t0 = Clock::now();
    ConnectionRate rate(100);
    EXPECT_EQ(Admitted(rate, "10.0.0.1", 1500, t0), 1000);
    // Refused ones are not counted: the allowance grows back at the rate all the same.
    EXPECT_EQ(Admitted(rate, "10.0.0.1", 500, t0 + 500ms), 50);
    EXPECT_EQ(Admitted(rate, "10.0.0.1", 500, t0 + 1500ms), 100);
    // Other addresses have their own.
    EXPECT_EQ(Admitted(rate, "10.0.0.2", 1000, t0 + 1500ms), 1000);
    // Quiet for long enough, the whole burst again, and no more.
    EXPECT_EQ(Admitted(rate, "10.0.0.1", 1500, t0 + 60s), 1000);
}

TEST(ConnectionRate, NoLimitWhenZero) {
    ConnectionRate rate(0);
    EXPECT_EQ(Admitted(rate, "10.0.0.1", 100000, Clock::now()), 100000);
    EXPECT_EQ(rate.addresses(), 0u);
}

// Memory stays bounded whatever addresses come: those whose allowance is whole again are
// forgotten, and beyond the bound a new address is let in uncounted.
TEST(ConnectionRate, RemembersABoundedNumberOfAddresses) {
    const auto t0 = Clock::now();
    ConnectionRate rate(1);
    for (std::size_t i = 0; i < ConnectionRate::kMaxAddresses + 100; ++i)
        EXPECT_TRUE(rate.Take("a" + std::to_string(i), t0));
    EXPECT_EQ(rate.addresses(), ConnectionRate::kMaxAddresses);
    EXPECT_EQ(Admitted(rate, "a0", 20, t0), 9);
    // One second on, only the addresses that used their allowance are still counted.
    EXPECT_TRUE(rate.Take("b", t0 + 2s));
    EXPECT_LE(rate.addresses(), ConnectionRate::kMaxAddresses);
    EXPECT_TRUE(rate.Take("a1", t0 + 2s));
    EXPECT_EQ(Admitted(rate, "a0", 20, t0 + 2s), 2);
}

}  // namespace
}  // namespace vivi::http
