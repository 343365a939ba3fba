#include "core/http/call_share.h"

#include <iterator>
#include <utility>

#include "core/http/clave_direccion.h"

namespace vivi::http {
namespace {

// Addresses without calls kept before they are forgotten: enough that the clients of a
// busy service find theirs again, few enough that a flood from many addresses holds little.
constexpr std::size_t kIdleKept = 256;

}  // namespace

CallShare::Workers CallShare::For(std::size_t calls) {
    Workers w;
    w.calls = std::max<std::size_t>(calls, 1);
    const std::size_t eighth = (w.calls + 7) / 8;
    w.kept = eighth;
    w.proven = 2 * eighth;
    w.io = eighth;
    return w;
}

CallShare::CallShare(std::size_t calls, Clock::duration wait)
    : workers_(For(calls)),
      slots_(workers_.calls + workers_.kept + workers_.proven),
      wait_(wait) {
    unproven_.cap = workers_.calls + workers_.kept;
    unproven_.share = workers_.calls;
    proven_.cap = slots_;
    proven_.share = workers_.calls;
}

std::size_t CallShare::GroupShare(const Class& c) const {
    return std::max<std::size_t>(c.share / std::max<std::size_t>(c.active, 1), 1);
}

std::size_t CallShare::UnitShare(const Group& g) const {
    return std::max<std::size_t>(GroupShare(*g.cls) / std::max<std::size_t>(g.active, 1), 1);
}

bool CallShare::Free(const Class& c) const { return running_ < slots_ && c.running < c.cap; }

void CallShare::Start(Unit& u) {
    ++u.running;
    ++u.group->running;
    ++u.group->cls->running;
    ++running_;
}

void CallShare::Activate(Unit& u) {
    if (u.active) return;
    u.active = true;
    --idle_;
    if (u.group->active++ == 0) ++u.group->cls->active;
}

void CallShare::Rest(Unit& u) {
    if (!u.active || u.running > 0 || !u.waiting.empty()) return;
    u.active = false;
    ++idle_;
    if (--u.group->active == 0) --u.group->cls->active;
}

void CallShare::Queue(Unit& u) {
    Group& g = *u.group;
    if (!u.queued) {
        g.turn.push_back(&u);
        u.queued = true;
    }
    if (!g.queued) {
        g.cls->turn.push_back(&g);
        g.queued = true;
    }
}

CallShare::Entered CallShare::Enter(std::string_view ip, bool proven,
                                    const std::function<Call(Ticket)>& waiting,
                                    Clock::time_point now) {
    std::string unit_key = ClaveDireccion(ip);
    std::string group_key = GrupoDireccion(unit_key);
    Entered e;
    std::lock_guard lock(mu_);
    Class& c = proven ? proven_ : unproven_;
    Group& g = c.groups.try_emplace(std::move(group_key)).first->second;
    g.cls = &c;
    auto [it, added] = g.units.try_emplace(std::move(unit_key));
    Unit& u = it->second;
    if (added) {
        u.group = &g;
        ++idle_;
    }
    Activate(u);
    e.ticket = Ticket(&u);
    if (u.waiting.empty() && Free(c) && g.running < GroupShare(c) && u.running < UnitShare(g)) {
        Start(u);
        e.now = true;
        return e;
    }
    u.waiting.push_back(Waiting{waiting(e.ticket), now});
    Queue(u);
    e.watch = !std::exchange(watched_, true);
    return e;
}

std::vector<CallShare::Call> CallShare::Leave(Ticket ticket) {
    std::vector<Call> start;
    if (ticket.unit_ == nullptr) return start;
    std::lock_guard lock(mu_);
    Unit& u = *ticket.unit_;
    --u.running;
    --u.group->running;
    --u.group->cls->running;
    --running_;
    Rest(u);
    Release(start);
    Sweep();
    return start;
}

void CallShare::Release(std::vector<Call>& start) {
    Release(proven_, start);
    Release(unproven_, start);
}

// Round the groups that wait, from the one whose turn came longest ago: each that may run
// one more starts one and goes to the back, until the workers are taken or none may.
void CallShare::Release(Class& c, std::vector<Call>& start) {
    std::size_t passed = 0;
    auto it = c.turn.begin();
    while (!c.turn.empty() && Free(c) && passed < c.turn.size()) {
        if (it == c.turn.end()) it = c.turn.begin();
        Group& g = **it;
        if (g.running >= GroupShare(c) || !StartOne(g, start)) {
            ++passed;
            ++it;
            continue;
        }
        passed = 0;
        const auto next = std::next(it);
        if (g.turn.empty()) {
            g.queued = false;
            c.turn.erase(it);
        } else {
            c.turn.splice(c.turn.end(), c.turn, it);
        }
        it = next;
    }
}

bool CallShare::StartOne(Group& g, std::vector<Call>& start) {
    const std::size_t share = UnitShare(g);
    for (auto it = g.turn.begin(); it != g.turn.end(); ++it) {
        Unit& u = **it;
        if (u.running >= share) continue;
        start.push_back(std::move(u.waiting.front().call));
        u.waiting.pop_front();
        Start(u);
        if (u.waiting.empty()) {
            u.queued = false;
            g.turn.erase(it);
        } else {
            g.turn.splice(g.turn.end(), g.turn, it);
        }
        return true;
    }
    return false;
}

CallShare::Expired CallShare::Expire(Clock::time_point now) {
    Expired e;
    std::lock_guard lock(mu_);
    for (Class* c : {&proven_, &unproven_}) {
        for (auto git = c->turn.begin(); git != c->turn.end();) {
            Group& g = **git;
            for (auto uit = g.turn.begin(); uit != g.turn.end();) {
                Unit& u = **uit;
                while (!u.waiting.empty() && now - u.waiting.front().since >= wait_) {
                    e.busy.push_back(std::move(u.waiting.front().call));
                    u.waiting.pop_front();
                }
                if (!u.waiting.empty()) {
                    ++uit;
                    continue;
                }
                u.queued = false;
                uit = g.turn.erase(uit);
                Rest(u);
            }
            if (!g.turn.empty()) {
                ++git;
                continue;
            }
            g.queued = false;
            git = c->turn.erase(git);
        }
    }
    // Addresses gone quiet leave bigger parts to the others.
    Release(e.start);
    Sweep();
    e.waiting = watched_ = !proven_.turn.empty() || !unproven_.turn.empty();
    return e;
}

void CallShare::Sweep() {
    if (idle_ <= kIdleKept) return;
    for (Class* c : {&proven_, &unproven_}) {
        for (auto g = c->groups.begin(); g != c->groups.end();) {
            std::erase_if(g->second.units, [](const auto& unit) { return !unit.second.active; });
            g = g->second.units.empty() ? c->groups.erase(g) : std::next(g);
        }
    }
    idle_ = 0;
}

}  // namespace vivi::http
