#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/db/error.h"
#include "core/db/file_identity.h"

namespace vivi::db {

// The files that this process's attachments opened, by the path they were opened with,
// to find the ones that a file moved over the path (a restore, gbak -c then mv, or a copy)
// replaced. The engine that opened the old file, the server's or ours, keeps it open for as
// long as any attachment holds it (and a moment after the last one goes), and hands it, not
// the new one, to every attach by that path meanwhile: so each attachment is known by the
// file the engine opened for it, and it holds a replaced file once the path names another
// file, or none. Calls keep coming, so after an attach got a file that the path no longer
// names, or an attachment to one went, no attach by its path is made for kHold: the engine
// can let go of it. A file back under its path (its folder renamed and back, a link made
// again to it) is simply the file again.
class ReplacedFiles {
  public:
    static ReplacedFiles& Process();

    // Throws ReplacedError while attaches by `path` are held off (see above).
    void BeforeAttach(const std::string& path);
    // Counts an attachment to `path` whose engine opened the file `identity`; its ticket for
    // Closed and Stale. Throws ReplacedError where the path no longer names that file.
    std::uint64_t Opened(const std::string& path, const FileIdentity& identity);
    void Closed(std::uint64_t ticket) noexcept;
    // Whether the attachment was found to hold a replaced file.
    bool Stale(std::uint64_t ticket) const;
    // Its holder found its file replaced (Attachment::Replaced): the next Look says so.
    void Found(std::uint64_t ticket);
    bool Any() const;

    // Looks at each path held open, at most once every kLook: the paths whose file was
    // replaced since the last look (or found so by a holder), for their holders to let go
    // of it. An attach that got the old file again is found too: `first` tells the paths
    // whose replacement was not told before, to be said once (a replacement is forgotten
    // kMemory after the old file was last met).
    struct Finding {
        std::string path;
        bool first = false;
    };
    std::vector<Finding> Look();
    static constexpr std::chrono::seconds kLook{1};
    static constexpr std::chrono::milliseconds kHold{500};
    static constexpr std::chrono::seconds kMemory{10};

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::string path;
        FileIdentity identity;
        bool stale = false;
    };
    // What is known of a file replaced under a path.
    struct Replacement {
        Clock::time_point hold_until;
        Clock::time_point forget_at;
        bool told = false;  // by a Look
    };
    ReplacedFiles() = default;
    // Marks stale each entry of `path` whose file the path no longer names; a path with one
    // newly marked goes to found_.
    void MarkStale(const std::string& path);  // mutex_ held
    // The old file was met: no attach by the path for kHold.
    void Hold(const std::string& path);  // mutex_ held
    // The replacement known of `path`: while an attachment holds the old file, and kMemory
    // after it was last met.
    Replacement* Known(const std::string& path);  // mutex_ held

    mutable std::mutex mutex_;
    std::map<std::uint64_t, Entry> entries_;
    std::map<std::string, Replacement> replaced_;
    std::set<std::string> found_;  // since the last Look
    std::uint64_t last_ticket_ = 0;
    Clock::time_point next_look_;
};

// What a call on a file that was replaced under its path fails with.
DbError ReplacedError(const std::string& path);

}  // namespace vivi::db
