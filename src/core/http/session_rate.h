#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace vivi::http {

// New sessions per client address, counted in windows of one second from each address's
// first session in the window, each address by its ClaveDireccion (an IPv6 host by its
// /64). Not guarded: the session table's lock covers it.
class NewSessionRate {
  public:
    using Clock = std::chrono::steady_clock;

    // Addresses counted at once. Windows that have run out are dropped once a second, so
    // only that many addresses within one second reach it; a further address then goes
    // uncounted until the next drop (an attacker with that many addresses is not slowed
    // by a limit per address anyway, and a booking engine is never refused for it).
    static constexpr std::size_t kMaxAddresses = 4096;

    // per_second below 1 counts as 1.
    explicit NewSessionRate(std::size_t per_second);

    // Counts a new session from `client_ip` at `now`; false (and not counted) when the
    // address has opened per_second sessions already within its window.
    bool Take(const std::string& client_ip, Clock::time_point now);
    // Whether Take would count it now; counts nothing.
    bool MayTake(const std::string& client_ip, Clock::time_point now) const;

    std::size_t addresses() const { return windows_.size(); }

  private:
    struct Window {
        Clock::time_point start;
        std::size_t count;
    };
    void DropEnded(Clock::time_point now);
    // The window holds per_second sessions already, and has not run out.
    bool Full(const Window& w, Clock::time_point now) const;

    const std::size_t per_second_;
    std::unordered_map<std::string, Window> windows_;
    Clock::time_point last_drop_{};
};

}  // namespace vivi::http
