#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/db/attachment.h"
#include "core/db/schema_stamp.h"

namespace vivi::db {

struct PoolOptions {
    // Prepared statements each attachment keeps for reuse (0: none).
    size_t kept_statements = 0;
    // An attachment unused for this long is detached, with its statements and its
    // standing read transaction, and so is one in use that ran a statement not run again
    // for this long (the engine holds that statement's tables until the attachment
    // detaches; it goes when its call ends, or while it waits in the pool), so nothing of
    // ours blocks the desktop product's schema changes for long (zero: never).
    std::chrono::milliseconds idle_release{0};
    // An attachment idle for longer than this is pinged before it is leased again (a
    // round trip over TCP), so a connection that broke while nobody used it is replaced
    // at once. So is one whose last lease began before the process last found an
    // attachment ended (an administrator ends them all at once). One in steady use is
    // pinged only when its lease saw the engine report an error: the ping then tells a
    // lost connection from a refused statement.
    std::chrono::milliseconds ping_after_idle{5000};
    // How often the layout of the database's tables is read, on an idle attachment by the
    // pool's own thread, to notice the desktop product's changes (zero: never). Once the
    // layout moves, every attachment made before is replaced: an idle one at once, a
    // leased one when it comes back. Dropping its kept statements would not do: an
    // attachment that was busy when the change was committed can go on preparing
    // statements with the old layout. The layout is also read in place of the ping
    // after a lease that saw an engine error, and on each new attachment.
    std::chrono::milliseconds schema_check{0};
};

// Attachments to one database, shared by threads: each caller leases one for the length
// of its work, and no two callers hold the same one. At most `max_size` exist; a caller
// waits for a free one. An attachment whose connection is lost is dropped, not reused; one
// that a request found ended (see Attachment) is dropped without a ping or a detach
// through the server; one whose file was replaced under its path (Attachment::Replaced) is
// dropped before it would be lent again. The pool must outlive its leases.
class AttachmentPool {
  public:
    using Options = PoolOptions;

    class Lease {
      public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        Attachment& operator*() const { return *attachment_; }
        Attachment* operator->() const { return attachment_.get(); }
        // Drops the attachment instead of returning it (its connection is known to be bad).
        void Discard() { discard_ = true; }

      private:
        friend class AttachmentPool;
        Lease(AttachmentPool* pool, std::unique_ptr<Attachment> attachment, std::uint64_t layout,
              std::uint64_t releases);

        AttachmentPool* pool_;
        std::unique_ptr<Attachment> attachment_;
        bool discard_ = false;
        std::uint64_t errors_at_start_;  // the engine's error count when leased
        std::uint64_t ended_at_start_;   // and the process's count of ended attachments
        std::uint64_t layout_;           // the pool's count of layout changes when leased
        std::uint64_t releases_;         // and its count of ReleaseAll calls
        // Set when the pool's own thread took it to read the layout: it goes back as
        // unused since then, so that the reads every second never keep it from its release.
        std::optional<std::chrono::steady_clock::time_point> idle_since_;
    };

    AttachmentPool(ConnectParams params, size_t max_size, Options options = {});
    ~AttachmentPool();
    AttachmentPool(const AttachmentPool&) = delete;
    AttachmentPool& operator=(const AttachmentPool&) = delete;

    // Throws DbError when a new attachment cannot be made.
    Lease Acquire();

    // Detaches every idle attachment now, with its kept statements and standing
    // transaction, and makes every leased one be detached, not kept, when it comes back:
    // afterwards the pool holds nothing open until it is next used.
    void ReleaseAll();

    const ConnectParams& params() const { return params_; }
    size_t idle_count() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct Idle {
        std::unique_ptr<Attachment> attachment;
        Clock::time_point since;
        std::uint64_t layout;  // the pool's count of layout changes when it was leased
        std::uint64_t ended;   // fb::EndedSoFar when it was leased
    };

    void Return(Lease& lease);
    void FreeSlot();
    // A new attachment, its layout read before it keeps any statement.
    std::unique_ptr<Attachment> Attach();
    // Lends the idle attachment unused the longest, if any (never attaches), to the pool's
    // own thread: it comes back as unused as it was.
    std::optional<Lease> TakeIdle();
    void Sweep(std::stop_token stop);
    // Detaches, outside the lock, the idle attachments unused for too long, holding a
    // statement's tables for too long, or made before the layout last moved.
    void ReleaseIdle(std::unique_lock<std::mutex>& lock);
    // Reads the tables' layout on the attachment and counts a change. Throws DbError.
    void CheckSchema(Attachment& attachment);
    // Whether the attachment still works: its layout read when checks are on, a ping
    // otherwise.
    bool Works(Attachment& attachment);
    // Whether the lease ending now is to read the layout (none was idle when it was due).
    bool CheckDueOnReturn();
    bool schema_checks() const { return options_.schema_check.count() > 0; }

    const ConnectParams params_;
    const size_t max_size_;
    const Options options_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Idle> idle_;  // the most recently returned last
    size_t leased_ = 0;
    std::uint64_t releases_ = 0;  // ReleaseAll calls so far
    std::optional<SchemaStamp> stamp_;  // the layout last read
    Clock::time_point last_check_;
    std::atomic<std::uint64_t> layout_{0};  // layout changes seen so far
    std::atomic<bool> check_on_return_{false};  // set only with schema checks on
    std::condition_variable_any sweep_;
    std::jthread sweeper_;  // last: stopped and joined before the rest goes
};

}  // namespace vivi::db
