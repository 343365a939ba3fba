#pragma once

#include <chrono>

#include "core/db/error.h"

namespace vivi::db {

// A request refused because its call ran past its time limit (CallDeadline).
class CallCut : public DbError {
  public:
    CallCut();
};

// A time limit for the call running on this thread, while it lives: once it is past, every
// request to a database that does work (a statement's execution, a fetch, a commit) fails at
// once with CallCut, so the call ends at its next request and its transaction rolls back.
// A request under way is not interrupted; requests that end something (a rollback, a
// release) still run. Not nested.
class CallDeadline {
  public:
    using Clock = std::chrono::steady_clock;
    explicit CallDeadline(Clock::time_point until);
    ~CallDeadline();
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    // A request was refused for it.
    bool cut() const;

    // Before a request that does work on this thread: throws CallCut past the limit.
    static void Check();
    // A request of the call running on this thread has been refused for its limit.
    static bool Cut();
};

}  // namespace vivi::db
