/*
 * Keeps one process-wide record of open database files, each under a ticket from Opened with the
 * file identity seen at open. MarkStale compares the file now at a path with each entry's
 * identity, marks differing entries stale and remembers the path with hold and forget times.
 * BeforeAttach refuses attaches during a hold, and Look rechecks every open path at most once per
 * kLook, reporting paths found since the last call. All state is guarded by one mutex.
 */
#include "core/db/replaced_files.h"

#include <algorithm>
#include <utility>

namespace vivi::db {

ReplacedFiles& ReplacedFiles::Process() {
    // Never destroyed: the look-up thread of the local server may still look at exit.
    static ReplacedFiles* const process = new ReplacedFiles;
    return *process;
}

// Throws only while a hold set by Opened or Closed is still running for this path.
void ReplacedFiles::BeforeAttach(const std::string& path) {
    std::lock_guard lock(mutex_);
    const Replacement* known = Known(path);
    if (known && Clock::now() < known->hold_until) throw ReplacedError(path);
}

// The entry is inserted before the check, so MarkStale also compares the file just opened. If it
// already differs from what the path names now, the entry is removed, a hold starts and the open
// fails.
std::uint64_t ReplacedFiles::Opened(const std::string& path, const FileIdentity& identity) {
    std::lock_guard lock(mutex_);
    const std::uint64_t ticket = ++last_ticket_;
    const Entry& entry = entries_.emplace(ticket, Entry{path, identity}).first->second;
    MarkStale(path);
    if (entry.stale) {
        // The engine still holds the old file: it must be given a moment with none of ours.
        entries_.erase(ticket);
        Hold(path);
        throw ReplacedError(path);
    }
    return ticket;
}

// An unknown ticket is ignored. Closing a stale entry starts a fresh hold.
void ReplacedFiles::Closed(std::uint64_t ticket) noexcept {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(ticket);
    if (it == entries_.end()) return;
    // The engine may let go of the old file once nothing holds it: give it the time.
    if (it->second.stale) Hold(it->second.path);
    entries_.erase(it);
}

bool ReplacedFiles::Stale(std::uint64_t ticket) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(ticket);
    return it != entries_.end() && it->second.stale;
}

void ReplacedFiles::Found(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(ticket);
    if (it != entries_.end()) MarkStale(it->second.path);
}

bool ReplacedFiles::Any() const {
    std::lock_guard lock(mutex_);
    return !entries_.empty();
}

// found_ is emptied on every call. The flag is true only the first time a remembered replacement
// is reported, because told is then set.
std::vector<ReplacedFiles::Finding> ReplacedFiles::Look() {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (now >= next_look_) {
        next_look_ = now + kLook;
        std::set<std::string> paths;
        for (const auto& [ticket, entry] : entries_) paths.insert(entry.path);
        for (const std::string& path : paths) MarkStale(path);
    }
    std::vector<Finding> findings;
    for (const std::string& path : std::exchange(found_, {})) {
        Replacement* known = Known(path);
        findings.push_back({path, known && !std::exchange(known->told, true)});
    }
    return findings;
}

// When the path cannot be identified now, Replaced decides. forget_at only moves later, and a path
// joins found_ only when an entry first turns stale.
void ReplacedFiles::MarkStale(const std::string& path) {
    // One look at the path for every entry: the file it names now.
    const std::optional<FileIdentity> now = IdentityOf(path);
    for (auto& [ticket, entry] : entries_) {
        if (entry.path != path) continue;
        const bool gone = now ? *now != entry.identity : Replaced(path, entry.identity);
        if (!gone) continue;
        Replacement& known = replaced_[path];
        known.forget_at = std::max(known.forget_at, Clock::now() + kMemory);
        if (std::exchange(entry.stale, true)) continue;
        found_.insert(path);
    }
}

void ReplacedFiles::Hold(const std::string& path) {
    Replacement& known = replaced_[path];
    const auto now = Clock::now();
    known.hold_until = now + kHold;
    known.forget_at = std::max(known.forget_at, now + kMemory);
}

// A remembered path is forgotten after forget_at only when no stale entry for it is still open.
// The pointer is valid while the lock is held.
ReplacedFiles::Replacement* ReplacedFiles::Known(const std::string& path) {
    const auto it = replaced_.find(path);
    if (it == replaced_.end()) return nullptr;
    const bool held = std::any_of(entries_.begin(), entries_.end(), [&](const auto& entry) {
        return entry.second.stale && entry.second.path == path;
    });
    if (!held && Clock::now() >= it->second.forget_at) {
        replaced_.erase(it);
        return nullptr;
    }
    return &it->second;
}

DbError ReplacedError(const std::string& path) {
    return DbError("La base de datos " + path +
                       " ha sido sustituida por otro fichero; vuelva a intentarlo",
                   0);
}

}  // namespace vivi::db
