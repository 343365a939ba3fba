#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vivi::http {

// The calls of locking methods (saves, changes: those that take a hotel's booking lock)
// shared among the groups of client addresses as the workers are (see CallShare): a group
// runs at most `per_group` of them at once, and its others wait in its own queue, in the
// order they came, instead of in the locking pool's. The booking lock lets one save of a
// hotel run at a time; without this, one address's many saves took every thread of the
// pool and queued ahead of every other client's, so another client's save waited for all
// of them. Now it waits for the saves already running, at most `per_group` from each
// other group. A call kept here has been read whole and runs in its turn, at a stop too.
//
// Thread-safe.
class LockingTurn {
  public:
    explicit LockingTurn(std::size_t per_group = 2) : per_group_(per_group) {}
    LockingTurn(const LockingTurn&) = delete;
    LockingTurn& operator=(const LockingTurn&) = delete;

    // A locking call from `ip`: `start` is called now, or once the group's earlier calls
    // let it (from the Leave of one of them).
    void Enter(std::string_view ip, std::function<void()> start);
    // A call of `ip` that Enter started has ended.
    void Leave(std::string_view ip);

  private:
    struct Group {
        std::size_t running = 0;
        std::deque<std::function<void()>> waiting;
    };
    const std::size_t per_group_;
    std::mutex mu_;
    std::unordered_map<std::string, Group> groups_;  // guarded by mu_: those with calls
};

}  // namespace vivi::http
