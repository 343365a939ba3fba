#pragma once

#include <chrono>
#include <functional>
#include <set>

namespace vivi::http {

struct SessionGroup;

// What a full session table looks at when it picks which session to give up.
struct QueuedSession {
    std::chrono::steady_clock::time_point last_used;
    int running = 0;  // calls under way
    // A second call came, or its user logged in: a client keeps it. A session opened for
    // one call and never used again is what a client that opens one per call leaves behind.
    bool kept = false;
    SessionGroup* group = nullptr;  // where it is queued
};

// Of two sessions, the one to give up first: an idle one before one running a call (a busy
// one is taken only when all are), then one used once before one kept, then the longest
// idle.
struct GivesWayFirst {
    bool operator()(const QueuedSession* a, const QueuedSession* b) const {
        const bool a_busy = a->running > 0, b_busy = b->running > 0;
        if (a_busy != b_busy) return !a_busy;
        if (a->kept != b->kept) return !a->kept;
        if (a->last_used != b->last_used) return a->last_used < b->last_used;
        return std::less<>()(a, b);
    }
};

// Sessions of one kind, the first to give up first.
struct SessionGroup {
    std::set<QueuedSession*, GivesWayFirst> queue;

    // Changes what orders the session (its use) and puts it back in its place.
    template <class Change>
    static void Update(QueuedSession& s, Change change) {
        s.group->queue.erase(&s);
        change(s);
        s.group->queue.insert(&s);
    }
};

}  // namespace vivi::http
