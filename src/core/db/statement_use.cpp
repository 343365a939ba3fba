/*
 * Keeps the texts in a list ordered by last use, the most recent first, with a hash index into it
 * for lookup.
 */
#include "core/db/statement_use.h"

namespace vivi::db {

void StatementUse::Note(const std::string& sql) {
    const auto now = Clock::now();
    if (auto found = index_.find(sql); found != index_.end()) {
        found->second->second = now;
        // splice moves the node without invalidating iterators, so the index needs no update.
        texts_.splice(texts_.begin(), texts_, found->second);
        return;
    }
    texts_.emplace_front(sql, now);
    index_.emplace(sql, texts_.begin());
}

void StatementUse::Forget(const std::string& sql) {
    auto found = index_.find(sql);
    if (found == index_.end()) return;
    texts_.erase(found->second);
    index_.erase(found);
}

bool StatementUse::HoldsUnused() const {
    // Only the oldest text is checked: when it is within max_unused, every other text is too.
    return !texts_.empty() && Clock::now() - texts_.back().second >= max_unused_;
}

}  // namespace vivi::db
