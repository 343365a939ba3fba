// How many new connections one address may open: a burst at once, then a steady rate.
#include "core/http/connection_rate.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/http/refusal_report.h"
#include "core/http/refusal_tally.h"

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

// Each address's refusals are told once its minute (from its first) is over, with their
// number; its next refusal starts another minute.
TEST(RefusalTally, EachAddressIsToldOnceAMinuteWithItsCount) {
    using Counts = std::vector<RefusalTally::Count>;
    const auto t0 = Clock::now();
    RefusalTally tally;
    for (int i = 0; i < 3; ++i) tally.Add("10.0.0.1", t0);
    tally.Add("2001:db8::/64", t0 + 10s);
    for (int i = 0; i < 2; ++i) tally.Add("10.0.0.1", t0 + 30s);
    EXPECT_EQ(tally.NextEnd(), t0 + 60s);
    EXPECT_EQ(tally.TakeEnded(t0 + 59s), Counts{});
    EXPECT_EQ(tally.TakeEnded(t0 + 60s), (Counts{{"10.0.0.1", 5}}));
    tally.Add("10.0.0.1", t0 + 61s);
    EXPECT_EQ(tally.NextEnd(), t0 + 70s);
    EXPECT_EQ(tally.TakeEnded(t0 + 100s), (Counts{{"2001:db8::/64", 1}}));
    EXPECT_EQ(tally.TakeEnded(t0 + 121s), (Counts{{"10.0.0.1", 1}}));
    EXPECT_TRUE(tally.empty());
    // At the stop, the minutes not yet over are told too.
    tally.Add("10.0.0.2", t0 + 130s);
    EXPECT_EQ(tally.TakeAll(), (Counts{{"10.0.0.2", 1}}));
    EXPECT_TRUE(tally.empty());
}

// However many addresses are refused within a minute, a bounded number is counted one by
// one, the others together.
TEST(RefusalTally, ManyAddressesAreCountedInBoundedMemory) {
    const auto t0 = Clock::now();
    RefusalTally tally;
    const std::size_t n = RefusalTally::kMaxAddresses + 100;
    for (std::size_t i = 0; i < n; ++i) tally.Add("a" + std::to_string(i), t0);
    tally.Add("a0", t0);
    const auto counts = tally.TakeAll();
    ASSERT_EQ(counts.size(), RefusalTally::kMaxAddresses + 1);
    EXPECT_EQ(counts.front(), (RefusalTally::Count{"a0", 2}));
    EXPECT_EQ(counts.back(), (RefusalTally::Count{"", 100}));
}

// What a report told, as it comes.
class Told {
  public:
    void operator()(const std::string& address, std::uint64_t closed) {
        std::lock_guard lock(mu_);
        counts_.push_back({address, closed});
        cv_.notify_all();
    }
    // The counts told once `n` have come (or the time is up).
    std::vector<RefusalTally::Count> Wait(std::size_t n) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, 5s, [&] { return counts_.size() >= n; });
        return counts_;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<RefusalTally::Count> counts_;
};

// The report tells each address's count once its minute is over (a tenth of a second here),
// not before, and what is left at the close; what comes after the close is not counted.
TEST(RefusalReport, TellsEachAddressOnceAMinuteAndTheRestAtTheClose) {
    using Counts = std::vector<RefusalTally::Count>;
    boost::asio::io_context ioc;
    auto working = boost::asio::make_work_guard(ioc);
    std::jthread thread([&] { ioc.run(); });
    Told told;
    constexpr auto kMinute = 100ms;
    auto report = std::make_shared<RefusalReport>(
        ioc, [&told](const std::string& a, std::uint64_t n) { told(a, n); }, kMinute);
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i) report->Add("10.0.0.1");
    report->Add("10.0.0.2");
    const Counts first = told.Wait(2);
    EXPECT_GE(Clock::now() - start, kMinute);
    EXPECT_EQ(first, (Counts{{"10.0.0.1", 3}, {"10.0.0.2", 1}}));

    report->Add("10.0.0.1");
    EXPECT_EQ(told.Wait(3), (Counts{{"10.0.0.1", 3}, {"10.0.0.2", 1}, {"10.0.0.1", 1}}));

    auto slow = std::make_shared<RefusalReport>(
        ioc, [&told](const std::string& a, std::uint64_t n) { told(a, n); });  // a real minute
    slow->Add("10.0.0.3");
    slow->Add("10.0.0.3");
    slow->Close();
    slow->Add("10.0.0.3");
    EXPECT_EQ(told.Wait(4).back(), (RefusalTally::Count{"10.0.0.3", 2}));
    working.reset();
    thread.join();  // nothing of theirs is left waiting
    EXPECT_EQ(told.Wait(4).size(), 4u);
}

}  // namespace
}  // namespace vivi::http
