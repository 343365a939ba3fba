#include "core/db/pool.h"

#include <algorithm>
#include <utility>

#include "core/db/fb_client.h"

namespace vivi::db {

AttachmentPool::Lease::Lease(AttachmentPool* pool, std::unique_ptr<Attachment> attachment,
                             std::uint64_t layout, std::uint64_t releases)
    : pool_(pool),
      attachment_(std::move(attachment)),
      errors_at_start_(fb::ErrorsSoFar()),
      ended_at_start_(fb::EndedSoFar()),
      layout_(layout),
      releases_(releases) {}

AttachmentPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      attachment_(std::move(other.attachment_)),
      discard_(other.discard_),
      errors_at_start_(other.errors_at_start_),
      ended_at_start_(other.ended_at_start_),
      layout_(other.layout_),
      releases_(other.releases_),
      idle_since_(other.idle_since_) {}

AttachmentPool::Lease::~Lease() {
    if (pool_) pool_->Return(*this);
}

AttachmentPool::AttachmentPool(ConnectParams params, size_t max_size, Options options)
    : params_(std::move(params)), max_size_(max_size == 0 ? 1 : max_size), options_(options) {
    if (options_.idle_release.count() > 0 || schema_checks()) {
        sweeper_ = std::jthread([this](std::stop_token stop) { Sweep(stop); });
    }
}

AttachmentPool::~AttachmentPool() {
    if (sweeper_.joinable()) {
        sweeper_.request_stop();
        sweep_.notify_all();
        sweeper_.join();
    }
}

// Wakes a few times per release period and per check period: detaches the idle
// attachments it should, and reads the tables' layout once the check period has passed
// since it was last read. The layout is read on an idle attachment lent to this thread,
// so no call waits for it; only when none is idle does the next lease to end read it,
// before its attachment goes back.
void AttachmentPool::Sweep(std::stop_token stop) {
    auto period = std::chrono::milliseconds::max();
    if (options_.idle_release.count() > 0) period = options_.idle_release / 4;
    if (schema_checks()) period = std::min(period, options_.schema_check / 4);
    period = std::max(period, std::chrono::milliseconds(10));
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        sweep_.wait_for(lock, stop, period, [] { return false; });
        if (stop.stop_requested()) break;
        ReleaseIdle(lock);
        if (!schema_checks() || Clock::now() - last_check_ < options_.schema_check) continue;
        if (idle_.empty()) {
            check_on_return_ = true;  // every attachment is busy
            continue;
        }
        lock.unlock();
        if (auto lease = TakeIdle(); lease && !Works(**lease)) lease->Discard();
        lock.lock();
        ReleaseIdle(lock);  // those made before a change just seen
    }
}

void AttachmentPool::ReleaseIdle(std::unique_lock<std::mutex>& lock) {
    std::vector<std::unique_ptr<Attachment>> released;
    const bool by_age = options_.idle_release.count() > 0;
    const auto limit = Clock::now() - options_.idle_release;
    std::erase_if(idle_, [&](Idle& idle) {
        // Nobody else reaches an idle attachment while the lock is held.
        if (idle.layout == layout_ && (!by_age || idle.since > limit) &&
            !idle.attachment->HoldsUnused()) {
            return false;
        }
        released.push_back(std::move(idle.attachment));
        return true;
    });
    if (released.empty()) return;
    lock.unlock();
    released.clear();
    lock.lock();
}

void AttachmentPool::CheckSchema(Attachment& attachment) {
    const SchemaStamp stamp = ReadSchemaStamp(attachment);
    std::lock_guard lock(mutex_);
    last_check_ = Clock::now();
    if (stamp_ && *stamp_ != stamp) ++layout_;
    stamp_ = stamp;
}

std::unique_ptr<Attachment> AttachmentPool::Attach() {
    auto attachment = std::make_unique<Attachment>(Attachment::Attach(params_));
    if (options_.kept_statements > 0) attachment->KeepStatements(options_.kept_statements);
    if (options_.idle_release.count() > 0) attachment->TrackUse(options_.idle_release);
    if (schema_checks()) CheckSchema(*attachment);
    return attachment;
}

AttachmentPool::Lease AttachmentPool::Acquire() {
    std::optional<Idle> idle;
    std::uint64_t releases = 0;
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return !idle_.empty() || leased_ < max_size_; });
        ++leased_;
        releases = releases_;
        if (!idle_.empty()) {
            idle = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    // Attaching and pinging happen outside the lock: they may take a network round trip.
    try {
        if (idle && (idle->layout != layout_ || idle->attachment->Replaced())) idle.reset();
        if (idle &&
            (Clock::now() - idle->since > options_.ping_after_idle ||
             idle->ended != fb::EndedSoFar()) &&
            !idle->attachment->Ping()) {
            idle.reset();
        }
        // A new attachment's layout count is taken once it has read the layout: every
        // statement it prepares comes after that.
        auto attachment = idle ? std::move(idle->attachment) : Attach();
        const std::uint64_t layout = idle ? idle->layout : layout_.load();
        return Lease(this, std::move(attachment), layout, releases);
    } catch (...) {
        FreeSlot();
        throw;
    }
}

std::optional<AttachmentPool::Lease> AttachmentPool::TakeIdle() {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return std::nullopt;
    Idle idle = std::move(idle_.front());
    idle_.erase(idle_.begin());
    ++leased_;
    Lease lease(this, std::move(idle.attachment), idle.layout, releases_);
    lease.idle_since_ = idle.since;
    return lease;
}

void AttachmentPool::Return(Lease& lease) {
    std::unique_ptr<Attachment> attachment = std::move(lease.attachment_);
    // An ended one goes without a ping or a detach through the server: it may answer
    // nothing more on it.
    bool keep = attachment && !lease.discard_ && !attachment->ended();
    // An error during the lease may have been the connection's loss: an attachment kept
    // then would fail every call that takes it next. It may also have been a statement
    // refused because its table changed: the layout is then read at once, so the other
    // attachments do not fail in turn. Checked outside the lock.
    if (keep && (fb::ErrorsSoFar() != lease.errors_at_start_ || CheckDueOnReturn())) {
        keep = Works(*attachment);
    }
    if (keep && lease.layout_ != layout_) keep = false;
    if (keep && attachment->HoldsUnused()) keep = false;
    if (!keep) attachment.reset();  // detaches before the slot is freed
    {
        std::unique_lock lock(mutex_);
        if (attachment && releases_ != lease.releases_) {
            lock.unlock();
            attachment.reset();
            lock.lock();
        }
        --leased_;
        if (attachment && lease.idle_since_) {
            // Back where it was taken from: still the one unused the longest.
            idle_.insert(idle_.begin(), {std::move(attachment), *lease.idle_since_, lease.layout_,
                                         lease.ended_at_start_});
        } else if (attachment) {
            idle_.push_back(
                {std::move(attachment), Clock::now(), lease.layout_, lease.ended_at_start_});
        }
    }
    freed_.notify_one();
}

bool AttachmentPool::CheckDueOnReturn() {
    // Read before it is claimed: most returns find nothing due.
    return check_on_return_.load(std::memory_order_relaxed) && check_on_return_.exchange(false);
}

bool AttachmentPool::Works(Attachment& attachment) {
    if (!schema_checks()) return attachment.Ping();
    try {
        CheckSchema(attachment);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

void AttachmentPool::FreeSlot() {
    {
        std::lock_guard lock(mutex_);
        --leased_;
    }
    freed_.notify_one();
}

void AttachmentPool::ReleaseAll() {
    std::vector<Idle> released;  // declared first: detached once the lock is let go
    std::lock_guard lock(mutex_);
    released.swap(idle_);
    ++releases_;
}

size_t AttachmentPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace vivi::db
