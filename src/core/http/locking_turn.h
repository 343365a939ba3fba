#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vivi::http {

// The calls of locking methods (saves, changes: those that take a hotel's booking lock)
// shared among the groups of client addresses as the workers are (see CallShare): a group
// runs at most `per_group` of them at once, and its others wait in its own queue, in the
// order they came, instead of in the locking pool's. The booking lock lets one save of a
// hotel run at a time; without this, one address's many saves took every thread of the
// pool and queued ahead of every other client's, so another client's save waited for all
// of them. Now it waits for the saves already running, at most `per_group` from each
// other group.
// A call waits here `wait` at most, as a call waits for a worker: its client, which gives
// up after some seconds and sends the save again, must not find the first one stored
// later as well. One that has waited so long is answered busy and never runs; one whose
// turn comes in time runs, at a stop too.
//
// Thread-safe.
class LockingTurn {
  public:
    using Clock = std::chrono::steady_clock;
    // Called once: with true when its turn has come (it then counts as running until its
    // Leave), with false once it has waited `wait` (to be answered busy; no Leave).
    using Call = std::function<void(bool)>;

    explicit LockingTurn(Clock::duration wait = std::chrono::seconds(5),
                         std::size_t per_group = 2)
        : wait_(wait), per_group_(per_group) {}
    LockingTurn(const LockingTurn&) = delete;
    LockingTurn& operator=(const LockingTurn&) = delete;

    // A locking call from `ip`: called now, or once the group's earlier calls let it (from
    // the Leave of one of them). True when it is the first to wait since none did: from now
    // on the caller looks for calls that have waited too long (Expire) until Expire says
    // none waits.
    bool Enter(std::string_view ip, Call call, Clock::time_point now = Clock::now());
    // A call of `ip` whose turn came has ended.
    void Leave(std::string_view ip);

    struct Expired {
        std::vector<Call> busy;  // waited `wait` or longer: each to be called with false
        bool waiting = false;    // calls still wait: look again later
    };
    Expired Expire(Clock::time_point now = Clock::now());

    Clock::duration wait() const { return wait_; }

  private:
    struct Waiting {
        Call call;
        Clock::time_point since;
    };
    struct Group {
        std::size_t running = 0;
        std::deque<Waiting> waiting;
    };
    const Clock::duration wait_;
    const std::size_t per_group_;
    std::mutex mu_;
    std::unordered_map<std::string, Group> groups_;  // guarded by mu_: those with calls
    std::size_t waiting_ = 0;                        // guarded by mu_
    bool watched_ = false;  // guarded by mu_: someone looks for calls that waited too long
};

}  // namespace vivi::http
