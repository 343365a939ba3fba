#include "core/http/connection_cap.h"

namespace vivi::http {
namespace {

std::size_t Index(Activity a) { return static_cast<std::size_t>(a); }

}  // namespace

std::size_t ConnectionCap::Queues::size() const {
    std::size_t n = 0;
    for (const auto& q : by_activity) n += q.size();
    return n;
}

ConnectionCap::Key ConnectionCap::Queues::Oldest() const {
    for (Activity a : {Activity::kClosing, Activity::kWaiting, Activity::kHandshake}) {
        if (const auto& q = by_activity[Index(a)]; !q.empty()) return q.front();
    }
    return nullptr;
}

ConnectionCap::ConnectionCap(std::size_t total, std::size_t per_address)
    : total_(total), per_address_(per_address) {}

ConnectionCap::Admission ConnectionCap::Admit(Key key, const std::string& address) {
    auto [at, fresh] = addresses_.try_emplace(address);
    Queues& own = at->second;
    const bool address_full = per_address_ != 0 && own.size() >= per_address_;
    const bool full = address_full || (total_ != 0 && entries_.size() >= total_);
    Key closed = nullptr;
    if (full) {
        closed = (address_full ? own : all_).Oldest();
        if (closed == nullptr) {
            if (fresh) addresses_.erase(at);
            return {};
        }
    }
    auto& all_waiting = all_.by_activity[Index(Activity::kWaiting)];
    auto& own_waiting = own.by_activity[Index(Activity::kWaiting)];
    entries_.emplace(key,
                     Entry{Activity::kWaiting, &*at, all_waiting.insert(all_waiting.end(), key),
                           own_waiting.insert(own_waiting.end(), key)});
    // After the newcomer went in, so that its address stays even when the one closed was
    // the address's last other connection.
    if (closed != nullptr) Remove(closed);
    return {true, closed};
}

bool ConnectionCap::Set(Key key, Activity activity) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    Entry& e = it->second;
    auto move = [&](Queues& queues, Queue::iterator at) {
        Queue& to = queues.by_activity[Index(activity)];
        to.splice(to.end(), queues.by_activity[Index(e.activity)], at);
    };
    move(all_, e.in_all);
    move(e.address->second, e.in_address);
    e.activity = activity;
    return true;
}

void ConnectionCap::Remove(Key key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    Entry& e = it->second;
    all_.by_activity[Index(e.activity)].erase(e.in_all);
    Queues& own = e.address->second;
    own.by_activity[Index(e.activity)].erase(e.in_address);
    if (own.size() == 0) addresses_.erase(addresses_.find(e.address->first));
    entries_.erase(it);
}

}  // namespace vivi::http
