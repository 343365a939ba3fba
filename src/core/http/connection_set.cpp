/*
 * Wraps a ConnectionCap under mu_ and keeps weak pointers to the admitted connections so the one
 * picked to make room can be closed. Add and Move do the bookkeeping under the lock through
 * TakeIn, then Done closes that connection and calls on_cut_ after unlocking. StopAccepting sets
 * closing_, after which Add and Move return false, and hands back the connections still alive for
 * CloseAll or CloseAfterCalls; Remove wakes WaitClosed once the last has gone.
 */
#include "core/http/connection_set.h"

#include <vector>

#include "core/http/connection.h"

namespace vivi::http {

ConnectionSet::ConnectionSet(std::size_t total, std::size_t per_address, OnCut on_cut)
    : cap_(total, per_address), on_cut_(std::move(on_cut)) {}

bool ConnectionSet::Add(const std::shared_ptr<Connection>& c, const std::string& address,
                        bool own_share) {
    Taken taken;
    {
        std::lock_guard lock(mu_);
        if (closing_) return false;
        taken = TakeIn(c.get(), c, address, own_share);
    }
    return Done(std::move(taken));
}

bool ConnectionSet::Move(const Connection* c, const std::string& address) {
    Taken taken;
    {
        std::lock_guard lock(mu_);
        const auto it = open_.find(c);
        if (closing_ || it == open_.end()) return false;  // or closed to make room meanwhile
        auto open = it->second.lock();
        // Out of the cap first, so Admit counts it as a new connection under the named address,
        // within that address's share.
        open_.erase(it);
        cap_.Remove(c);
        taken = TakeIn(c, std::move(open), address, true);
    }
    return Done(std::move(taken));
}

ConnectionSet::Taken ConnectionSet::TakeIn(const Connection* c, std::shared_ptr<Connection> open,
                                           const std::string& address, bool own_share) {
    Taken taken;
    const auto admission = cap_.Admit(c, address, own_share);
    taken.admitted = admission.admitted;
    taken.cut = admission.cut;
    if (admission.closed != nullptr) {
        // open_ and cap_ gain and lose the same keys under mu_, so the key the cap closed is
        // looked up here.
        auto it = open_.find(static_cast<const Connection*>(admission.closed));
        // Empty when that connection is being destroyed: its socket closes with it.
        taken.closed = it->second.lock();
        open_.erase(it);
    }
    // A refused newcomer gets no entry, and its caller must close it.
    if (admission.admitted) open_[c] = std::move(open);
    return taken;
}

bool ConnectionSet::Done(Taken taken) {
    // Close runs outside mu_; `closed` is empty when none was picked or it was already being
    // destroyed.
    if (taken.closed) taken.closed->Close();
    if (on_cut_ && !taken.cut.empty()) on_cut_(std::move(taken.cut));
    return taken.admitted;
}

bool ConnectionSet::Set(const Connection* c, Activity activity) {
    std::lock_guard lock(mu_);
    return cap_.Set(c, activity);
}

void ConnectionSet::Remove(const Connection* c) {
    std::lock_guard lock(mu_);
    cap_.Remove(c);
    open_.erase(c);
    // Wakes WaitClosed once the last connection has left.
    if (open_.empty()) gone_.notify_all();
}

std::vector<std::shared_ptr<Connection>> ConnectionSet::StopAccepting() {
    std::vector<std::shared_ptr<Connection>> open;
    std::lock_guard lock(mu_);
    closing_ = true;
    // Connections already being destroyed are skipped.
    for (auto& [_, weak] : open_) {
        if (auto c = weak.lock()) open.push_back(std::move(c));
    }
    return open;
}

std::size_t ConnectionSet::CloseAll() {
    const auto open = StopAccepting();
    for (const auto& c : open) c->Close();
    return open.size();
}

void ConnectionSet::CloseAfterCalls() {
    for (const auto& c : StopAccepting()) c->CloseAfterCall();
}

bool ConnectionSet::WaitClosed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    // The predicate also returns at once when none are open.
    return gone_.wait_for(lock, limit, [this] { return open_.empty(); });
}

}  // namespace vivi::http
