/*
 * Supplies "now" from the system clock unless a test has fixed it. The fixed instant is kept as
 * nanoseconds in one atomic, so any thread can read or change it without a lock.
 */
#include "core/time/clock.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace vivi::clock {
namespace {
// Nanoseconds since the epoch of the fixed "now"; the minimum means "not fixed".
std::atomic<std::int64_t> g_fixed{std::numeric_limits<std::int64_t>::min()};
}  // namespace

TimePoint Now() {
    const auto fixed = g_fixed.load(std::memory_order_relaxed);
    // The int64 minimum is the "not fixed" sentinel, which SetNowForTesting(nullopt) stores.
    if (fixed == std::numeric_limits<std::int64_t>::min()) return std::chrono::system_clock::now();
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(fixed)));
}

void SetNowForTesting(std::optional<TimePoint> fixed) {
    g_fixed.store(fixed ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                              fixed->time_since_epoch()).count()
                        : std::numeric_limits<std::int64_t>::min(),
                  std::memory_order_relaxed);
}

}  // namespace vivi::clock
