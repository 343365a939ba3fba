#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/db/param_value.h"

namespace Firebird {
class IStatement;
}

namespace vivi::db {
namespace fb {
class Connection;
}

class RowReader;

// A statement prepared on an attachment, with the layouts of its rows and parameters.
struct PreparedStatement {
    Firebird::IStatement* statement = nullptr;
    std::unique_ptr<RowReader> reader;
    std::unique_ptr<InputLayout> input;
};

// Prepared statements of one attachment kept for reuse, keyed by their SQL text, the
// least recently returned dropped first beyond `capacity`. A statement is lent out whole
// (Take) and comes back when its query is done with it (Give), so one statement never
// has two users at once: a second query with the same text while the first is open
// prepares its own. Belongs to its attachment's user: not for two threads at once.
class StatementCache {
  public:
    // connection: the attachment's, which outlives the cache.
    StatementCache(size_t capacity, fb::Connection* connection);
    ~StatementCache();  // frees what it holds; never throws
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    std::optional<PreparedStatement> Take(const std::string& sql);
    // Keeps the statement, or frees it when one with the same text is already kept.
    void Give(const std::string& sql, PreparedStatement prepared);
    // Frees every kept statement (the attachment goes idle or away).
    void Clear();
    size_t size() const { return entries_.size(); }

    // Frees one statement, and only drops our reference when its connection is gone or
    // ended.
    static void Free(PreparedStatement& prepared, fb::Connection* connection);

  private:
    using Entries = std::list<std::pair<std::string, PreparedStatement>>;
    const size_t capacity_;
    fb::Connection* const connection_;
    Entries entries_;  // most recently returned first
    std::unordered_map<std::string, Entries::iterator> index_;
};

}  // namespace vivi::db
