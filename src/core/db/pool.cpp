#include "core/db/pool.h"

#include <utility>

namespace vivi::db {

AttachmentPool::Lease::Lease(AttachmentPool* pool, std::unique_ptr<Attachment> attachment)
    : pool_(pool), attachment_(std::move(attachment)) {}

AttachmentPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      attachment_(std::move(other.attachment_)),
      discard_(other.discard_) {}

AttachmentPool::Lease::~Lease() {
    if (pool_) pool_->Return(std::move(attachment_), discard_);
}

AttachmentPool::AttachmentPool(ConnectParams params, size_t max_size)
    : params_(std::move(params)), max_size_(max_size == 0 ? 1 : max_size) {}

AttachmentPool::~AttachmentPool() = default;

AttachmentPool::Lease AttachmentPool::Acquire() {
    std::unique_ptr<Attachment> attachment;
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return !idle_.empty() || leased_ < max_size_; });
        ++leased_;
        if (!idle_.empty()) {
            attachment = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    // Attaching and pinging happen outside the lock: they may take a network round trip.
    try {
        if (attachment && !attachment->Ping()) attachment.reset();
        if (!attachment) attachment = std::make_unique<Attachment>(Attachment::Attach(params_));
    } catch (...) {
        Return(nullptr, true);
        throw;
    }
    return Lease(this, std::move(attachment));
}

void AttachmentPool::Return(std::unique_ptr<Attachment> attachment, bool discard) {
    if (discard) attachment.reset();  // detaches before the slot is freed
    {
        std::lock_guard lock(mutex_);
        --leased_;
        if (attachment) idle_.push_back(std::move(attachment));
    }
    freed_.notify_one();
}

size_t AttachmentPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace vivi::db
