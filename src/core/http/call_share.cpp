#include "core/http/call_share.h"

#include <iterator>
#include <utility>

#include "core/http/clave_direccion.h"

namespace vivi::http {
namespace {

// Addresses without calls kept before they are forgotten: enough that the clients of a
// busy service find theirs again, few enough that a flood from many addresses holds little.
constexpr std::size_t kIdleKept = 256;
// Groups kept past that while they count as clients of short calls (so that a flood from
// many addresses does not make a booking engine a stranger between its calls), at most.
constexpr std::size_t kQuickKept = 4096;

}  // namespace

template <class T>
void CallShare::Fair<T>::Join(T& x, Clock::time_point now) {
    x.used = std::max(x.used, set_.empty() ? floor_ : set_.begin()->used);
    x.since = now;
    const Place place{x.used, ++order_, &x};
    if (x.away) {
        x.away.value() = place;
        x.place = set_.insert(std::move(x.away)).position;
    } else {
        x.place = set_.insert(place).first;
    }
}

template <class T>
void CallShare::Fair<T>::Part(T& x) {
    floor_ = std::max(floor_, set_.begin()->used);
    x.away = set_.extract(x.place);
}

template <class T>
void CallShare::Fair<T>::Count(T& x, Clock::time_point now) {
    const auto held = std::chrono::duration_cast<std::chrono::microseconds>(now - x.since);
    x.since = now;
    if (x.running == 0 || held.count() <= 0) return;
    x.used += static_cast<std::int64_t>(x.running) * held.count();
    auto node = set_.extract(x.place);
    node.value().used = x.used;
    x.place = set_.insert(std::move(node)).position;
}

CallShare::Workers CallShare::For(std::size_t calls) {
    Workers w;
    w.calls = std::max<std::size_t>(calls, 1);
    const std::size_t eighth = (w.calls + 7) / 8;
    w.kept = 2 * eighth;
    w.proven = 2 * eighth;
    w.io = eighth;
    return w;
}

CallShare::CallShare(std::size_t calls, Clock::duration wait)
    : workers_(For(calls)),
      slots_(workers_.calls + workers_.kept + workers_.proven),
      wait_(wait) {
    unproven_.cap = workers_.calls;
    unproven_.share = workers_.calls;
    unproven_.kept = workers_.kept;
    proven_.cap = slots_;
    proven_.share = workers_.calls;
}

std::size_t CallShare::GroupShare(const Class& c) const {
    return std::max<std::size_t>(c.share / std::max<std::size_t>(c.turn.size(), 1), 1);
}

std::size_t CallShare::UnitShare(const Group& g) const {
    return std::max<std::size_t>(GroupShare(*g.cls) / std::max<std::size_t>(g.turn.size(), 1),
                                 1);
}

bool CallShare::Free(const Class& c) const {
    return running_ < slots_ && c.running - c.on_kept < c.cap;
}

bool CallShare::Quick(const Group& g, Clock::time_point now) const {
    return g.quick && now - *g.quick < kRemember;
}

CallShare::Kept CallShare::KeptFor(const Group& g, bool may_cut, Clock::time_point now) const {
    const Class& c = *g.cls;
    if (running_ >= slots_ || c.on_kept >= c.kept || g.running > 0 || now < g.slow_until)
        return Kept::kNone;
    if (Quick(g, now)) return may_cut ? Kept::kCut : Kept::kQuick;
    // Any other leaves one for the clients of short calls.
    return may_cut && c.on_kept + 1 < c.kept ? Kept::kCut : Kept::kNone;
}

CallShare::Ticket CallShare::Start(Unit& u, Kept kept, Clock::time_point now) {
    Group& g = *u.group;
    g.turn.Count(u, now);
    g.cls->turn.Count(g, now);
    ++u.running;
    ++g.running;
    ++g.cls->running;
    ++running_;
    Ticket t;
    t.unit_ = &u;
    t.since_ = now;
    t.beside_ = reading_ >= workers_.calls;
    if (!t.beside_) ++reading_;
    if (kept != Kept::kNone) {
        t.kept_ = true;
        ++g.cls->on_kept;
    }
    if (kept == Kept::kCut) {
        t.cut_ = true;
        t.until_ = now + kLong;
    }
    return t;
}

void CallShare::Activate(Unit& u, Clock::time_point now) {
    if (u.active) return;
    Group& g = *u.group;
    if (g.turn.size() == 0) g.cls->turn.Join(g, now);
    g.turn.Join(u, now);
    u.active = true;
    --idle_;
}

void CallShare::Rest(Unit& u) {
    if (!u.active || u.running > 0 || !u.waiting.empty()) return;
    Group& g = *u.group;
    g.turn.Part(u);
    if (g.turn.size() == 0) g.cls->turn.Part(g);
    u.active = false;
    ++idle_;
}

CallShare::Entered CallShare::Enter(std::string_view ip, bool proven, bool may_cut,
                                    const std::function<Call()>& waiting,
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
    Activate(u, now);
    if (u.waiting.empty()) {
        if (Free(c) && g.running < GroupShare(c) && u.running < UnitShare(g)) {
            e.ticket = Start(u, Kept::kNone, now);
            return e;
        }
        if (const Kept kept = KeptFor(g, may_cut, now); kept != Kept::kNone) {
            e.ticket = Start(u, kept, now);
            return e;
        }
    }
    u.waiting.push_back(Waiting{waiting(), now, may_cut});
    ++g.waiting;
    ++waiting_;
    e.watch = !std::exchange(watched_, true);
    return e;
}

std::vector<CallShare::Started> CallShare::Leave(Ticket ticket, Clock::time_point now) {
    std::vector<Started> start;
    if (ticket.unit_ == nullptr) return start;
    std::lock_guard lock(mu_);
    Unit& u = *ticket.unit_;
    Group& g = *u.group;
    g.turn.Count(u, now);
    g.cls->turn.Count(g, now);
    --u.running;
    --g.running;
    --g.cls->running;
    --running_;
    if (!ticket.beside_) --reading_;
    if (ticket.kept_) --g.cls->on_kept;
    const auto held = now - ticket.since_;
    if (held >= kLong) {
        g.slow_until = now + kRemember;
    } else if (held < kQuick) {
        g.quick = now;
    }
    Rest(u);
    Release(start, now);
    Sweep(now);
    return start;
}

void CallShare::Release(std::vector<Started>& start, Clock::time_point now) {
    Release(proven_, start, now);
    Release(unproven_, start, now);
}

// Through the groups, the one with the least worker time first: each that has calls
// waiting and may run one more starts one, until the workers are taken or none may. Those
// passed over run their part already (at most as many as the workers) or wait for none.
void CallShare::Release(Class& c, std::vector<Started>& start, Clock::time_point now) {
    for (bool started = true; started && Free(c);) {
        started = false;
        for (auto it = c.turn.begin(); it != c.turn.end() && Free(c);) {
            Group& g = *(it++)->member;
            if (g.waiting > 0 && g.running < GroupShare(c) && StartOne(g, start, now))
                started = true;
        }
    }
    ReleaseKept(c, start, now);
}

// The kept workers: to the clients of short calls first, then to the others, each kind in
// the groups' turn. A group that starts one has a call running, and may take no other.
void CallShare::ReleaseKept(Class& c, std::vector<Started>& start, Clock::time_point now) {
    for (const bool quick : {true, false}) {
        for (auto it = c.turn.begin(); it != c.turn.end();) {
            if (running_ >= slots_ || c.on_kept >= c.kept) return;
            Group& g = *(it++)->member;
            if (g.waiting == 0 || Quick(g, now) != quick) continue;
            for (const bool may_cut : {false, true}) {
                const Kept kept = KeptFor(g, may_cut, now);
                if (kept != Kept::kNone && StartOne(g, start, now, kept)) break;
            }
        }
    }
}

// With a kept worker, its address's first call that may take it.
bool CallShare::StartOne(Group& g, std::vector<Started>& start, Clock::time_point now,
                         Kept kept) {
    const std::size_t share = UnitShare(g);
    for (const auto& place : g.turn) {
        Unit& u = *place.member;
        if (u.waiting.empty() || u.running >= share) continue;
        if (kept == Kept::kCut && !u.waiting.front().may_cut) continue;
        Call call = std::move(u.waiting.front().call);
        u.waiting.pop_front();
        --g.waiting;
        --waiting_;
        start.push_back(Started{std::move(call), Start(u, kept, now)});
        return true;
    }
    return false;
}

CallShare::Expired CallShare::Expire(Clock::time_point now) {
    Expired e;
    std::lock_guard lock(mu_);
    for (Class* c : {&proven_, &unproven_}) {
        for (auto git = c->turn.begin(); git != c->turn.end();) {
            Group& g = *(git++)->member;
            if (g.waiting == 0) continue;
            for (auto uit = g.turn.begin(); uit != g.turn.end();) {
                Unit& u = *(uit++)->member;
                while (!u.waiting.empty() && now - u.waiting.front().since >= wait_) {
                    e.busy.push_back(std::move(u.waiting.front().call));
                    u.waiting.pop_front();
                    --g.waiting;
                    --waiting_;
                }
                Rest(u);
            }
        }
    }
    // Addresses gone quiet leave bigger parts to the others.
    Release(e.start, now);
    Sweep(now);
    e.waiting = watched_ = waiting_ > 0;
    return e;
}

void CallShare::Sweep(Clock::time_point now) {
    if (idle_ <= kIdleKept) return;
    std::size_t quick = 0;
    for (Class* c : {&proven_, &unproven_}) {
        for (const auto& [key, g] : c->groups) quick += Quick(g, now);
    }
    for (Class* c : {&proven_, &unproven_}) {
        for (auto g = c->groups.begin(); g != c->groups.end();) {
            std::erase_if(g->second.units, [](const auto& unit) { return !unit.second.active; });
            const bool kept = quick <= kQuickKept && Quick(g->second, now);
            g = g->second.units.empty() && !kept ? c->groups.erase(g) : std::next(g);
        }
    }
    idle_ = 0;
}

}  // namespace vivi::http
