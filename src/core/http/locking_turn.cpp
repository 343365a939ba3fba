/*
 * Shares the running of locking calls among address groups. Enter runs a call at once while its
 * group has fewer than per_group_ running, and otherwise queues it. Leave gives the freed turn
 * straight to the group's next waiter. Expire takes out waiters older than wait_ so they can be
 * answered busy. All state is guarded by mu_, and calls are always invoked after the lock is
 * released.
 */
#include "core/http/locking_turn.h"

#include <utility>

#include "core/http/clave_direccion.h"

namespace vivi::http {

bool LockingTurn::Enter(std::string_view ip, Call call, Clock::time_point now) {
    {
        std::lock_guard lock(mu_);
        // operator[] creates the group on its first call; the key is GrupoDeIp(ip), so every
        // address giving the same key shares one limit.
        Group& g = groups_[GrupoDeIp(ip)];
        if (g.running >= per_group_) {
            g.waiting.push_back(Waiting{std::move(call), now});
            ++waiting_;
            // exchange returns the previous flag, so only the first caller to queue since Expire
            // last found nothing waiting gets true and starts watching.
            return !std::exchange(watched_, true);
        }
        ++g.running;
    }
    // The call runs outside the lock: it may call Enter or Leave itself, which would deadlock on
    // the non-recursive std::mutex.
    call(true);
    return false;
}

void LockingTurn::Leave(std::string_view ip) {
    Call next;
    {
        std::lock_guard lock(mu_);
        const auto it = groups_.find(GrupoDeIp(ip));
        if (it == groups_.end()) return;
        Group& g = it->second;
        if (g.waiting.empty()) {
            if (--g.running == 0) groups_.erase(it);
            return;
        }
        // The turn passes to the waiter without changing running. With per_group 2, two running
        // and one queued, a Leave leaves running at 2 and the queue empty.
        next = std::move(g.waiting.front().call);
        g.waiting.pop_front();
        --waiting_;
    }
    next(true);
}

LockingTurn::Expired LockingTurn::Expire(Clock::time_point now) {
    Expired e;
    std::lock_guard lock(mu_);
    for (auto& [key, g] : groups_) {
        // A group's calls wait in the order they came: the oldest first.
        while (!g.waiting.empty() && now - g.waiting.front().since >= wait_) {
            e.busy.push_back(std::move(g.waiting.front().call));
            g.waiting.pop_front();
            --waiting_;
        }
    }
    // Clearing watched_ once nothing waits lets the next call that queues make Enter return true
    // again.
    e.waiting = watched_ = waiting_ > 0;
    return e;
}

}  // namespace vivi::http
