#pragma once

#include <optional>

#include "core/db/error.h"

namespace vivi::db {

// What the database requests of the call running on this thread met, while it lives: the
// last failure of a database itself (FalloDeLaBase) and whether a transaction that may
// write committed. A caught failure counts too: a method that answers its failure as a
// text has still met it. A watch made while another lives on the thread sees alone what
// happens until its end.
class CallWatch {
  public:
    CallWatch();
    ~CallWatch();
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

    const std::optional<DbError>& failure() const { return failure_; }
    bool committed() const { return committed_; }

    // The layer's own: a request of this thread failed with `error`; a transaction that
    // may write committed on this thread. Nothing when no call is watched here.
    static void Failed(const DbError& error);
    static void Committed();

  private:
    CallWatch* const outer_;
    std::optional<DbError> failure_;
    bool committed_ = false;
};

}  // namespace vivi::db
