#pragma once

#include <chrono>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace vivi::db {

// The statement texts that one attachment ran, each with the time it was last run. The
// engine holds every table that an attachment's statements used until the attachment
// detaches, whether the statements were freed and their transactions ended or not (seen
// with Firebird 3, embedded and through the server): an attachment that ran a statement
// long ago blocks the desktop product's DROP of its tables for as long as it lives. Its
// owner replaces it once a text has gone unused for `max_unused`. Belongs to its
// attachment's user: not for two threads at once.
class StatementUse {
  public:
    using Clock = std::chrono::steady_clock;

    explicit StatementUse(std::chrono::milliseconds max_unused) : max_unused_(max_unused) {}

    void Note(const std::string& sql);
    // A text whose tables can never be dropped (the system tables'), so its age is no matter.
    void Forget(const std::string& sql);
    // Whether a text has gone unused for `max_unused`.
    bool HoldsUnused() const;

  private:
    using Texts = std::list<std::pair<std::string, Clock::time_point>>;
    const std::chrono::milliseconds max_unused_;
    Texts texts_;  // the most recently run first
    std::unordered_map<std::string, Texts::iterator> index_;
};

}  // namespace vivi::db
