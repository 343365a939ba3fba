#pragma once

#include <stdexcept>
#include <string>

namespace vivi::db {

// A failure of the database or of a value conversion at the database's edge. `code()` is
// Firebird's first error code (a gds code such as 335544344 for a database file that
// cannot be opened); conversions made by this layer carry code 0.
class DbError : public std::runtime_error {
  public:
    DbError(const std::string& message, long code) : std::runtime_error(message), code_(code) {}
    long code() const { return code_; }

  private:
    long code_;
};

// Firebird error codes that callers tell apart.
inline constexpr long kIoError = 335544344;         // isc_io_error: file missing or unreadable
inline constexpr long kUpdateConflict = 335544336;  // isc_deadlock: row changed by another
                                                    // transaction (no wait)
inline constexpr long kUniqueKey = 335544665;       // isc_unique_key_violation
inline constexpr long kNetworkError = 335544721;    // isc_network_error: server unreachable

}  // namespace vivi::db
