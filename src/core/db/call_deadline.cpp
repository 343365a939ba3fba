/*
 * Holds one time limit per thread: Check throws CallCut once it is past and marks the limit cut,
 * which cut and Cut then report.
 */
#include "core/db/call_deadline.h"

#include <optional>

namespace vivi::db {
namespace {

struct Limit {
    std::optional<CallDeadline::Clock::time_point> until;
    bool cut = false;
};

Limit& ThreadLimit() {
    thread_local Limit limit;
    return limit;
}

}  // namespace

CallCut::CallCut() : DbError("La llamada pasó de su tiempo con el servidor ocupado", 0) {}

CallDeadline::CallDeadline(Clock::time_point until) { ThreadLimit() = Limit{until, false}; }

// Resets to no limit at all rather than restoring an earlier one.
CallDeadline::~CallDeadline() { ThreadLimit() = Limit{}; }

bool CallDeadline::cut() const { return ThreadLimit().cut; }

void CallDeadline::Check() {
    Limit& limit = ThreadLimit();
    if (!limit.until || Clock::now() < *limit.until) return;
    limit.cut = true;
    throw CallCut();
}

bool CallDeadline::Cut() { return ThreadLimit().cut; }

}  // namespace vivi::db
