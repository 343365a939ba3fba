#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace vivi::http {

// Refusals per client address and minute, so that the log says once a minute how many an
// address had rather than once per refusal: an address's minute starts at its first
// refusal, and once it is over the address's count is taken out, to be told once. The
// addresses are the rule's units (ClaveDireccion). Each step takes constant time (amortised);
// not guarded.
class RefusalTally {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kMinute = std::chrono::minutes(1);
    // Addresses counted at once at most; the refusals of further ones are counted together,
    // under the address "" (so many addresses in a minute that each was refused is beyond
    // what a rule per address holds anyway).
    static constexpr std::size_t kMaxAddresses = 4096;

    struct Count {
        std::string address;  // "": addresses beyond kMaxAddresses
        std::uint64_t refused;
        bool operator==(const Count&) const = default;
    };

    // `minute`: how long an address's count runs (a test's shorter one).
    explicit RefusalTally(Clock::duration minute = kMinute) : minute_(minute) {}

    void Add(const std::string& address, Clock::time_point now);
    // The counts whose minute has ended by `now`, in the order their minutes began.
    std::vector<Count> TakeEnded(Clock::time_point now);
    // Every count, its minute over or not (the listener stops).
    std::vector<Count> TakeAll();
    bool empty() const { return counts_.empty(); }
    // When the first minute still counting ends; only when not empty.
    Clock::time_point NextEnd() const { return order_.front().first + minute_; }

  private:
    struct Entry {
        Clock::time_point since;
        std::uint64_t refused = 0;
    };
    void Take(std::vector<Count>& out);  // the first in order

    Clock::duration minute_;
    std::unordered_map<std::string, Entry> counts_;
    // The addresses in the order their minutes began (the clock never goes back).
    std::deque<std::pair<Clock::time_point, std::string>> order_;
};

}  // namespace vivi::http
