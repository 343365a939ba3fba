#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vivi::db {

// A failure of the database or of a value conversion at the database's edge. `code()` is
// Firebird's first error code (a gds code such as 335544344 for a database file that
// cannot be opened); conversions made by this layer carry code 0. The engine often says
// what went wrong only further down ("I/O error" first, then why), so every code it
// reported is kept.
class DbError : public std::runtime_error {
  public:
    DbError(const std::string& message, long code) : DbError(message, std::vector<long>{code}) {}
    // codes: every gds code of the error, the first one first (not empty).
    DbError(const std::string& message, std::vector<long> codes)
        : std::runtime_error(message), codes_(std::move(codes)) {
        if (codes_.empty()) codes_.push_back(0);
    }
    long code() const { return codes_.front(); }
    // Whether the engine reported `code` anywhere in the error.
    bool Has(long code) const {
        return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
    }
    // A copy that shares nothing with this one, for an error kept to be read or thrown
    // again on other threads: the copies of a runtime_error share one counted text, whose
    // count the sanitizers cannot follow inside the standard library.
    DbError Detached() const { return DbError(std::string(what()), codes_); }

  private:
    std::vector<long> codes_;
};

// A commit whose answer never came back: the connection failed while the server had the
// commit (it broke, or the server died), so the work may be stored or not. A commit that
// the engine refused, or one never sent because its attachment was ended before, is a
// plain DbError: its work is not stored.
class CommitAnswerLost : public DbError {
  public:
    explicit CommitAnswerLost(const DbError& cause) : DbError(cause.Detached()) {}
};

// Firebird error codes that callers tell apart.
inline constexpr long kIoError = 335544344;         // isc_io_error: file missing or unreadable
inline constexpr long kUpdateConflict = 335544336;  // isc_deadlock: row changed by another
                                                    // transaction (no wait)
inline constexpr long kUniqueKey = 335544665;       // isc_unique_key_violation
inline constexpr long kNetworkError = 335544721;    // isc_network_error: server unreachable
// "Database already opened with engine instance, incompatible with current": another
// engine (this machine's Firebird server, or another process's embedded one) holds the
// file; often after an I/O error of the "lock" operation.
inline constexpr long kAlreadyOpened = 335545107;

}  // namespace vivi::db
