/*
 * Counts refusals per address in a hash map, with a deque that holds each address's start time and
 * key in the order their minutes began, so the oldest minute is always at the front. Add puts a
 * new key into both at once and Take removes it from both, so the front of the deque always names
 * a key in the map. TakeEnded pops from the front while that minute is over; TakeAll empties both.
 */
#include "core/http/refusal_tally.h"

namespace vivi::http {

void RefusalTally::Add(const std::string& address, Clock::time_point now) {
    auto it = counts_.find(address);
    if (it == counts_.end()) {
        // A new address past kMaxAddresses keys is counted under "" instead, which may itself be
        // new, so the map can hold kMaxAddresses + 1 keys.
        const bool room = counts_.size() < kMaxAddresses;
        const std::string& key = room ? address : std::string();
        it = counts_.find(key);
        if (it == counts_.end()) {
            it = counts_.emplace(key, Entry{now}).first;
            order_.emplace_back(now, key);
        }
    }
    ++it->second.refused;
}

// Only called with order_ not empty.
void RefusalTally::Take(std::vector<Count>& out) {
    auto it = counts_.find(order_.front().second);
    out.push_back({it->first, it->second.refused});
    counts_.erase(it);
    order_.pop_front();
}

std::vector<RefusalTally::Count> RefusalTally::TakeEnded(Clock::time_point now) {
    std::vector<Count> out;
    while (!order_.empty() && now >= NextEnd()) Take(out);
    return out;
}

std::vector<RefusalTally::Count> RefusalTally::TakeAll() {
    std::vector<Count> out;
    while (!order_.empty()) Take(out);
    return out;
}

}  // namespace vivi::http
