/*
 * Files each admitted connection twice, in a four-list set across all addresses and in one for its
 * own address, each list kept in order of last change; the Entry holds iterators into both so Set
 * and Remove work in constant time. Admit checks the address's share first, then the total, takes
 * the front of the lowest non-busy list (from its own address's lists or from all), inserts the
 * newcomer as waiting, and only then removes the one taken. Set splices an entry to the back of
 * its new turn's list.
 */
#include "core/http/connection_cap.h"

#include "core/http/clave_direccion.h"

namespace vivi::http {
namespace {

// A connection's queue: its turn to make room.
std::size_t Turn(Activity a) {
    // kBusy breaks out to 3, the last list, which Oldest never scans.
    switch (a) {
        case Activity::kClosing:
            return 0;
        case Activity::kWaiting:
        case Activity::kReceiving:
        case Activity::kQueued:
        case Activity::kStalled:
            return 1;
        case Activity::kHandshake:
            return 2;
        case Activity::kBusy:
            break;
    }
    return 3;
}
// The end of Oldest's scan; it must equal the turn Turn gives kBusy so that busy connections are
// never picked.
constexpr std::size_t kBusyTurn = 3;

}  // namespace

// Counts all four lists, busy included, so a share counts busy connections too.
std::size_t ConnectionCap::Queues::size() const {
    std::size_t n = 0;
    for (const auto& q : by_turn) n += q.size();
    return n;
}

ConnectionCap::Key ConnectionCap::Queues::Oldest() const {
    // Lowest turn first; within it the front is the one whose last change is oldest: closing
    // empty, waiting [A, B] gives A.
    for (std::size_t turn = 0; turn < kBusyTurn; ++turn) {
        if (const auto& q = by_turn[turn]; !q.empty()) return q.front();
    }
    return nullptr;
}

ConnectionCap::ConnectionCap(std::size_t total, std::size_t per_address)
    : total_(total), per_address_(per_address) {}

ConnectionCap::Admission ConnectionCap::Admit(Key key, const std::string& address, bool own_share) {
    // Creates the address's lists on first sight; `fresh` lets a refusal erase them again.
    auto [at, fresh] = addresses_.try_emplace(ClaveDireccion(address));
    Queues& own = at->second;
    // Per_address 2 with two already open from this address: full, and room is made among its own
    // lists only.
    const bool address_full = own_share && per_address_ != 0 && own.size() >= per_address_;
    const bool full = address_full || (total_ != 0 && entries_.size() >= total_);
    Key closed = nullptr;
    std::string cut;
    if (full) {
        closed = (address_full ? own : all_).Oldest();
        if (closed == nullptr) {
            // `cut` names the refused newcomer's own address, taken before its new entry may be
            // erased.
            Admission refused{false, nullptr, at->first};
            if (fresh) addresses_.erase(at);
            return refused;
        }
        // Copied now, because removing the last connection of that address erases the string.
        cut = entries_.at(closed).address->first;
    }
    auto& all_waiting = all_.by_turn[Turn(Activity::kWaiting)];
    auto& own_waiting = own.by_turn[Turn(Activity::kWaiting)];
    // The entry points at the map element, which stays put under rehash while the address has
    // connections.
    entries_.emplace(key,
                     Entry{Activity::kWaiting, &*at, all_waiting.insert(all_waiting.end(), key),
                           own_waiting.insert(own_waiting.end(), key)});
    // After the newcomer went in, so that its address stays even when the one closed was
    // the address's last other connection.
    if (closed != nullptr) Remove(closed);
    return {true, closed, std::move(cut)};
}

bool ConnectionCap::Set(Key key, Activity activity) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    Entry& e = it->second;
    // Splicing keeps the iterators valid, and moving to the back even for the same activity makes
    // this the newest.
    auto move = [&](Queues& queues, Queue::iterator at) {
        Queue& to = queues.by_turn[Turn(activity)];
        to.splice(to.end(), queues.by_turn[Turn(e.activity)], at);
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
    all_.by_turn[Turn(e.activity)].erase(e.in_all);
    Queues& own = e.address->second;
    own.by_turn[Turn(e.activity)].erase(e.in_address);
    // The address's last connection gone: its lists go too.
    if (own.size() == 0) addresses_.erase(addresses_.find(e.address->first));
    entries_.erase(it);
}

}  // namespace vivi::http
