#include "core/db/replaced_files.h"

#include <utility>

namespace vivi::db {

ReplacedFiles& ReplacedFiles::Process() {
    static ReplacedFiles process;
    return process;
}

std::uint64_t ReplacedFiles::Opened(const std::string& path, const FileIdentity& identity,
                                    std::uint64_t created) {
    std::lock_guard lock(mutex_);
    const std::uint64_t ticket = ++last_ticket_;
    entries_.emplace(ticket, Entry{path, identity, created});
    MarkStale(path);
    if (entries_.at(ticket).stale) {
        entries_.erase(ticket);
        throw ReplacedError(path);
    }
    return ticket;
}

void ReplacedFiles::Closed(std::uint64_t ticket) noexcept {
    std::lock_guard lock(mutex_);
    entries_.erase(ticket);
}

bool ReplacedFiles::Stale(std::uint64_t ticket) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(ticket);
    return it != entries_.end() && it->second.stale;
}

void ReplacedFiles::Found(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(ticket);
    if (it == entries_.end() || it->second.stale) return;
    it->second.stale = true;
    found_.insert(it->second.path);
}

bool ReplacedFiles::Any() const {
    std::lock_guard lock(mutex_);
    return !entries_.empty();
}

std::vector<std::string> ReplacedFiles::Look() {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_look_) {
        next_look_ = now + kLook;
        std::set<std::string> paths;
        for (const auto& [ticket, entry] : entries_) paths.insert(entry.path);
        for (const std::string& path : paths) MarkStale(path);
    }
    const std::set<std::string> replaced = std::exchange(found_, {});
    return {replaced.begin(), replaced.end()};
}

void ReplacedFiles::MarkStale(const std::string& path) {
    // One look at the path for every entry: the file it names now.
    const std::optional<FileIdentity> now = IdentityOf(path);
    std::set<std::uint64_t> stamps;
    bool marked = false;
    for (auto& [ticket, entry] : entries_) {
        if (entry.path != path) continue;
        const bool gone = now ? *now != entry.identity : Replaced(path, entry.identity);
        if (!gone) continue;
        if (entry.created != 0) stamps.insert(entry.created);
        marked |= !entry.stale;
        entry.stale = true;
    }
    for (auto& [ticket, entry] : entries_) {
        if (entry.path != path || entry.stale || !stamps.contains(entry.created)) continue;
        entry.stale = true;
        marked = true;
    }
    if (marked) found_.insert(path);
}

DbError ReplacedError(const std::string& path) {
    return DbError("La base de datos " + path +
                       " ha sido sustituida por otro fichero; vuelva a intentarlo",
                   0);
}

}  // namespace vivi::db
