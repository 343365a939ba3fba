#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace vivi::http {

// New connections per client address: each address may open `per_second` a second on
// average, and up to `burst_seconds` seconds' worth at once (a booking engine filling its
// keep-alive pool, a test that opens a thousand). An address is counted by its
// ClaveDireccion (an IPv6 host by its /64). Not guarded: the listener's strand alone
// uses it.
class ConnectionRate {
  public:
    using Clock = std::chrono::steady_clock;

    // Addresses whose allowance is not whole again are remembered up to this many; a
    // further address is not counted until some have made up theirs (an attacker with that
    // many addresses is not slowed by a limit per address anyway).
    static constexpr std::size_t kMaxAddresses = 4096;
    static constexpr int kBurstSeconds = 10;

    // per_second 0: no limit.
    explicit ConnectionRate(std::size_t per_second);

    // Counts a new connection from `address` at `now`; false (and not counted) when the
    // address has used its allowance.
    bool Take(const std::string& address, Clock::time_point now);

    std::size_t addresses() const { return allowances_.size(); }

  private:
    struct Allowance {
        double left;  // connections the address may open now
        Clock::time_point at;
    };
    double Refilled(const Allowance& a, Clock::time_point now) const;
    void DropWhole(Clock::time_point now);

    const double per_second_;
    const double burst_;
    std::unordered_map<std::string, Allowance> allowances_;
    Clock::time_point last_drop_{};
};

}  // namespace vivi::http
