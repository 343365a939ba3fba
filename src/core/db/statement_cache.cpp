/*
 * Keeps prepared statements in a list ordered by return, with a hash index from SQL text to list
 * position. Take removes an entry outright, lending the statement out. Give puts it at the front
 * and frees entries from the back beyond capacity, where a capacity of 0 is taken as 1.
 */
#include "core/db/statement_cache.h"

#include <utility>

#include "core/db/fb_client.h"
#include "core/db/row_reader.h"

namespace vivi::db {

StatementCache::StatementCache(size_t capacity, fb::Connection* connection)
    : capacity_(capacity == 0 ? 1 : capacity), connection_(connection) {}

StatementCache::~StatementCache() { Clear(); }

std::optional<PreparedStatement> StatementCache::Take(const std::string& sql) {
    auto found = index_.find(sql);
    if (found == index_.end()) return std::nullopt;
    PreparedStatement prepared = std::move(found->second->second);
    entries_.erase(found->second);
    index_.erase(found);
    return prepared;
}

void StatementCache::Give(const std::string& sql, PreparedStatement prepared) {
    if (index_.contains(sql)) {
        Free(prepared, connection_);
        return;
    }
    entries_.emplace_front(sql, std::move(prepared));
    index_.emplace(sql, entries_.begin());
    while (entries_.size() > capacity_) {
        // The index entry goes first, while the list node that holds its key still exists.
        index_.erase(entries_.back().first);
        Free(entries_.back().second, connection_);
        entries_.pop_back();
    }
}

void StatementCache::Clear() {
    for (auto& entry : entries_) Free(entry.second, connection_);
    entries_.clear();
    index_.clear();
}

void StatementCache::Free(PreparedStatement& prepared, fb::Connection* connection) {
    prepared.reader.reset();
    prepared.input.reset();
    // Taking the pointer out leaves the PreparedStatement empty, so freeing it a second time does
    // nothing.
    Firebird::IStatement* statement = std::exchange(prepared.statement, nullptr);
    if (!statement) return;
    try {
        fb::Status status(connection, fb::Wait::kEnd);
        statement->free(&status);  // releases on success
    } catch (const DbError&) {
        // When free fails, as on a lost connection, only our reference is dropped.
        statement->release();
    }
}

}  // namespace vivi::db
