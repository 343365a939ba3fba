#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/db/attachment.h"

namespace vivi::db {

struct PoolOptions {
    // Prepared statements each attachment keeps for reuse (0: none).
    size_t kept_statements = 0;
    // An attachment unused for this long is detached, with its statements and its
    // standing read transaction, so nothing of ours blocks the desktop product's
    // schema changes for long (zero: never).
    std::chrono::milliseconds idle_release{0};
    // An attachment idle for longer than this is pinged before it is leased again (a
    // round trip over TCP), so a connection that broke while nobody used it is replaced
    // at once. One in steady use is pinged only when its lease saw the engine report an
    // error: the ping then tells a lost connection from a refused statement.
    std::chrono::milliseconds ping_after_idle{5000};
};

// Attachments to one database, shared by threads: each caller leases one for the length
// of its work, and no two callers hold the same one. At most `max_size` exist; a caller
// waits for a free one. An attachment whose connection is lost is dropped, not reused.
// The pool must outlive its leases.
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
        Lease(AttachmentPool* pool, std::unique_ptr<Attachment> attachment,
              std::uint64_t generation);

        AttachmentPool* pool_;
        std::unique_ptr<Attachment> attachment_;
        bool discard_ = false;
        std::uint64_t errors_at_start_;  // the engine's error count when leased
        std::uint64_t generation_;       // the pool's ReleaseAll count when leased
    };

    AttachmentPool(ConnectParams params, size_t max_size, Options options = {});
    ~AttachmentPool();
    AttachmentPool(const AttachmentPool&) = delete;
    AttachmentPool& operator=(const AttachmentPool&) = delete;

    // Throws DbError when a new attachment cannot be made.
    Lease Acquire();

    const ConnectParams& params() const { return params_; }
    size_t idle_count() const;

    // Detaches every idle attachment now; every leased one is detached, not kept, when
    // it comes back.
    void ReleaseAll();

  private:
    using Clock = std::chrono::steady_clock;
    struct Idle {
        std::unique_ptr<Attachment> attachment;
        Clock::time_point since;
    };

    void Return(std::unique_ptr<Attachment> attachment, bool discard,
                std::uint64_t errors_at_start, std::uint64_t generation);
    void ReleaseIdle(std::stop_token stop);

    const ConnectParams params_;
    const size_t max_size_;
    const Options options_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Idle> idle_;  // the most recently returned last
    size_t leased_ = 0;
    std::uint64_t generation_ = 0;  // ReleaseAll calls so far
    std::condition_variable_any sweep_;
    std::jthread sweeper_;  // last: stopped and joined before the rest goes
};

}  // namespace vivi::db
