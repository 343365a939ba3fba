#include "core/db/pool.h"

#include <algorithm>
#include <utility>

#include "core/db/fb_client.h"

namespace vivi::db {

AttachmentPool::Lease::Lease(AttachmentPool* pool, std::unique_ptr<Attachment> attachment,
                             std::uint64_t generation)
    : pool_(pool),
      attachment_(std::move(attachment)),
      errors_at_start_(fb::ErrorsSoFar()),
      generation_(generation) {}

AttachmentPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      attachment_(std::move(other.attachment_)),
      discard_(other.discard_),
      errors_at_start_(other.errors_at_start_),
      generation_(other.generation_) {}

AttachmentPool::Lease::~Lease() {
    if (pool_) pool_->Return(std::move(attachment_), discard_, errors_at_start_, generation_);
}

AttachmentPool::AttachmentPool(ConnectParams params, size_t max_size, Options options)
    : params_(std::move(params)), max_size_(max_size == 0 ? 1 : max_size), options_(options) {
    if (options_.idle_release.count() > 0) {
        sweeper_ = std::jthread([this](std::stop_token stop) { ReleaseIdle(stop); });
    }
}

AttachmentPool::~AttachmentPool() {
    if (sweeper_.joinable()) {
        sweeper_.request_stop();
        sweep_.notify_all();
        sweeper_.join();
    }
}

// Looks at the idle attachments a few times per release period and detaches those that
// waited longer than it. Detaching happens outside the lock.
void AttachmentPool::ReleaseIdle(std::stop_token stop) {
    const auto period = std::max(options_.idle_release / 4, std::chrono::milliseconds(10));
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        sweep_.wait_for(lock, stop, period, [] { return false; });
        if (stop.stop_requested()) break;
        std::vector<std::unique_ptr<Attachment>> released;
        const auto limit = Clock::now() - options_.idle_release;
        std::erase_if(idle_, [&](Idle& idle) {
            if (idle.since > limit) return false;
            released.push_back(std::move(idle.attachment));
            return true;
        });
        if (released.empty()) continue;
        lock.unlock();
        released.clear();
        lock.lock();
    }
}

AttachmentPool::Lease AttachmentPool::Acquire() {
    std::unique_ptr<Attachment> attachment;
    bool check = false;
    // Read before a new attachment is made: one made while ReleaseAll runs is not kept.
    std::uint64_t generation = 0;
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return !idle_.empty() || leased_ < max_size_; });
        ++leased_;
        generation = generation_;
        if (!idle_.empty()) {
            attachment = std::move(idle_.back().attachment);
            check = Clock::now() - idle_.back().since > options_.ping_after_idle;
            idle_.pop_back();
        }
    }
    // Attaching and pinging happen outside the lock: they may take a network round trip.
    try {
        if (attachment && check && !attachment->Ping()) attachment.reset();
        if (!attachment) {
            attachment = std::make_unique<Attachment>(Attachment::Attach(params_));
            if (options_.kept_statements > 0) attachment->KeepStatements(options_.kept_statements);
        }
    } catch (...) {
        Return(nullptr, true, 0, generation);
        throw;
    }
    return Lease(this, std::move(attachment), generation);
}

void AttachmentPool::Return(std::unique_ptr<Attachment> attachment, bool discard,
                            std::uint64_t errors_at_start, std::uint64_t generation) {
    // An error during the lease may have been the connection's loss: an attachment kept
    // then would fail every call that takes it next. Pinged outside the lock.
    if (!discard && attachment && fb::ErrorsSoFar() != errors_at_start) {
        discard = !attachment->Ping();
    }
    bool kept = false;
    if (attachment && !discard) {
        std::lock_guard lock(mutex_);
        kept = generation == generation_;  // else ReleaseAll ran during the lease
        if (kept) {
            --leased_;
            idle_.push_back({std::move(attachment), Clock::now()});
        }
    }
    if (!kept) {
        attachment.reset();  // detaches before the slot is freed
        std::lock_guard lock(mutex_);
        --leased_;
    }
    freed_.notify_one();
}

void AttachmentPool::ReleaseAll() {
    std::vector<Idle> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(idle_);
        ++generation_;
    }
}  // detached here, outside the lock

size_t AttachmentPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace vivi::db
