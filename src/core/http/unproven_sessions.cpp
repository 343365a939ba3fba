#include "core/http/unproven_sessions.h"

#include "core/http/clave_direccion.h"

namespace vivi::http {

bool UnprovenSessions::GivesWayFirst::operator()(const Address* a, const Address* b) const {
    // Whether its sessions run calls does not count: a flood that keeps its own busy must
    // not push out the idle session of a device waiting for its user to log in.
    if (a->held != b->held) return a->held > b->held;
    if (a->opened != b->opened) return a->opened > b->opened;
    if (a->window_start != b->window_start) return a->window_start > b->window_start;
    return std::less<>()(a, b);
}

bool UnprovenSessions::MostFirst::operator()(const User* a, const User* b) const {
    if (a->queue.size() != b->queue.size()) return a->queue.size() > b->queue.size();
    if (a->last_added != b->last_added) return a->last_added > b->last_added;
    return std::less<>()(a, b);
}

UnprovenSessions::UnprovenSessions(std::size_t max_new_per_minute)
    : max_new_per_minute_(max_new_per_minute) {}

void UnprovenSessions::Unlist(Address& a) {
    if (a.held == 0)
        idle_.erase(IdleKey{a.window_start, &a});
    else
        holding_.erase(&a);
}

void UnprovenSessions::List(Address& a) {
    if (a.held != 0) {
        holding_.insert(&a);
        return;
    }
    idle_.insert(IdleKey{a.window_start, &a});
    if (idle_.size() <= kMaxIdleAddresses) return;
    auto oldest = idle_.begin();
    if (oldest->second == &a) ++oldest;
    Forget(*oldest->second);
}

void UnprovenSessions::Forget(Address& a) {
    Unlist(a);
    addresses_.erase(addresses_.find(*a.key));
}

void UnprovenSessions::ForgetEnded(Clock::time_point now) {
    while (!idle_.empty() && now - idle_.begin()->first >= kWindow) Forget(*idle_.begin()->second);
}

UnprovenSessions::Address& UnprovenSessions::Find(const std::string& ip) {
    // A new one is listed by its caller, once it holds a session or has counted one.
    auto [it, added] = addresses_.try_emplace(GrupoDeIp(ip));
    if (added) it->second.key = &it->first;
    return it->second;
}

bool UnprovenSessions::TakeNew(const std::string& ip, Clock::time_point now) {
    ForgetEnded(now);
    Address& a = Find(ip);
    if (Full(a, now)) return false;
    const bool new_window = a.opened == 0 || now - a.window_start >= kWindow;
    Unlist(a);
    if (new_window) {
        a.window_start = now;
        a.opened = 0;
    }
    ++a.opened;
    List(a);
    return true;
}

bool UnprovenSessions::MayTakeNew(const std::string& ip, Clock::time_point now) const {
    const auto it = addresses_.find(GrupoDeIp(ip));
    return it == addresses_.end() || !Full(it->second, now);
}

bool UnprovenSessions::Full(const Address& a, Clock::time_point now) const {
    return max_new_per_minute_ != 0 && a.opened >= max_new_per_minute_ &&
           now - a.window_start < kWindow;
}

void UnprovenSessions::Add(QueuedSession& s, const std::string& ip, const std::string& user) {
    Address& a = Find(ip);
    Unlist(a);
    auto [it, added] = a.users.try_emplace(user);
    User& u = it->second;
    if (added) {
        u.address = &a;
        u.name = &it->first;
    } else {
        a.order.erase(&u);
    }
    u.queue.insert(&s);
    u.last_added = ++adds_;
    a.order.insert(&u);
    s.group = &u;
    ++a.held;
    ++size_;
    List(a);
}

void UnprovenSessions::Remove(QueuedSession& s) {
    User& u = static_cast<User&>(*s.group);
    Address& a = *u.address;
    Unlist(a);
    a.order.erase(&u);
    u.queue.erase(&s);
    if (u.queue.empty())
        a.users.erase(std::string(*u.name));  // not the key it erases
    else
        a.order.insert(&u);
    s.group = nullptr;
    --a.held;
    --size_;
    List(a);
}

void UnprovenSessions::Uncount(const std::string& ip) {
    auto it = addresses_.find(GrupoDeIp(ip));
    if (it == addresses_.end() || it->second.opened == 0) return;
    Unlist(it->second);
    --it->second.opened;
    List(it->second);
}

const SessionGroup* UnprovenSessions::First(Clock::time_point now) {
    // An address's count of new sessions is kept as it was when its window ended until it
    // opens another; that only matters at the head of the order, so it is brought up to
    // date there (at most once per window that ended, so each step stays logarithmic).
    while (!holding_.empty()) {
        Address& top = **holding_.begin();
        if (top.opened == 0 || now - top.window_start < kWindow) break;
        holding_.erase(holding_.begin());
        top.opened = 0;
        holding_.insert(&top);
    }
    if (holding_.empty()) return nullptr;
    return *(*holding_.begin())->order.begin();
}

const SessionGroup* UnprovenSessions::FirstOf(const std::string& ip) const {
    auto it = addresses_.find(GrupoDeIp(ip));
    if (it == addresses_.end() || it->second.held == 0) return nullptr;
    return *it->second.order.begin();
}

std::size_t UnprovenSessions::Held(const std::string& ip) const {
    auto it = addresses_.find(GrupoDeIp(ip));
    return it == addresses_.end() ? 0 : it->second.held;
}

}  // namespace vivi::http
