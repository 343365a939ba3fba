#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "core/db/attachment.h"

namespace vivi::db {

// Attachments to one database, shared by threads: each caller leases one for the length
// of its work, and no two callers hold the same one. At most `max_size` exist; a caller
// waits for a free one. An attachment whose connection is lost is dropped, not reused.
// The pool must outlive its leases.
class AttachmentPool {
  public:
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
        Lease(AttachmentPool* pool, std::unique_ptr<Attachment> attachment);

        AttachmentPool* pool_;
        std::unique_ptr<Attachment> attachment_;
        bool discard_ = false;
    };

    AttachmentPool(ConnectParams params, size_t max_size);
    ~AttachmentPool();
    AttachmentPool(const AttachmentPool&) = delete;
    AttachmentPool& operator=(const AttachmentPool&) = delete;

    // Throws DbError when a new attachment cannot be made.
    Lease Acquire();

    const ConnectParams& params() const { return params_; }
    size_t idle_count() const;

  private:
    void Return(std::unique_ptr<Attachment> attachment, bool discard);

    const ConnectParams params_;
    const size_t max_size_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Attachment>> idle_;
    size_t leased_ = 0;
};

}  // namespace vivi::db
