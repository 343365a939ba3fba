#include "core/http/session_manager.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace vivi::http {
namespace {

std::size_t MaxProven(std::size_t max_sessions) {
    const std::size_t reserve = std::max<std::size_t>(max_sessions / 10, 1);
    return max_sessions > reserve ? max_sessions - reserve : 1;
}

}  // namespace

SessionManager::SessionManager(std::chrono::milliseconds timeout, std::size_t max_sessions,
                               std::size_t max_new_per_second,
                               std::size_t max_unproven_new_per_minute)
    : timeout_(timeout),
      max_sessions_(max_sessions < 1 ? 1 : max_sessions),
      max_proven_(MaxProven(max_sessions_)),
      unproven_(max_unproven_new_per_minute),
      new_sessions_(max_new_per_second) {}

std::string SessionManager::NewId() {
    // Ids must not be guessable: they are the only credential of a session.
    std::uint32_t parts[3];
    if (RAND_bytes(reinterpret_cast<unsigned char*>(parts), sizeof parts) != 1)
        throw std::runtime_error("No random data for a session id");
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
           std::to_string(parts[2]);
}

SessionHandle SessionManager::EndLocked(Table::iterator it) {
    Entry& e = it->second;
    if (e.proven)
        proven_.queue.erase(&e);
    else
        unproven_.Remove(e);
    SessionHandle h = std::move(e.handle);
    sessions_.erase(it);
    h.session->MarkEnded();
    return h;
}

SessionHandle SessionManager::EndLocked(QueuedSession& s) {
    return EndLocked(sessions_.find(static_cast<Entry&>(s).handle.session->id()));
}

template <class Change>
void SessionManager::UpdateLocked(Entry& e, Change change) {
    if (e.proven)
        SessionGroup::Update(e, change);
    else
        unproven_.Update(e, change);
}

bool SessionManager::MakeRoomLocked(bool proven, Clock::time_point now,
                                    std::vector<SessionHandle>& evicted) {
    if (proven && proven_.queue.size() >= max_proven_)
        evicted.push_back(EndLocked(**proven_.queue.begin()));
    if (sessions_.size() < max_sessions_) return true;
    // Still full: the proven sessions are below their mark, so some have proven nothing.
    // None for a newcomer that has proven nothing means logins filled the table.
    QueuedSession* first = unproven_.First(now);
    if (first == nullptr) return false;
    evicted.push_back(EndLocked(*first));
    return true;
}

SessionManager::Opened SessionManager::Open(std::string user, std::string client_ip, bool proven,
                                            boost::asio::io_context& ioc) {
    Opened out;
    auto strand = boost::asio::make_strand(ioc.get_executor());
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    if ((!proven && !unproven_.TakeNew(client_ip, now)) || !new_sessions_.Take(client_ip, now)) {
        out.refused = SessionRefusal::kTooManyNew;
        return out;
    }
    if (!MakeRoomLocked(proven, now, out.evicted)) {
        out.refused = SessionRefusal::kTableFull;
        return out;
    }
    std::string id;
    do {
        id = NewId();
    } while (sessions_.count(id) != 0);
    auto session = std::make_shared<Session>(id, std::move(user), client_ip, proven);
    Entry& e = sessions_
                   .try_emplace(std::move(id), SessionHandle{std::move(session), std::move(strand)},
                                proven)
                   .first->second;
    e.last_used = now;
    e.running = 1;
    if (proven) {
        e.group = &proven_;
        proven_.queue.insert(&e);
    } else {
        unproven_.Add(e, client_ip);
    }
    out.handle = e.handle;
    return out;
}

SessionManager::Found SessionManager::BeginCall(const std::string& id) {
    Found out;
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return out;
    Entry& e = it->second;
    const auto now = Clock::now();
    if (e.running == 0 && now - e.last_used > timeout_) {
        out.expired = EndLocked(it);
        return out;
    }
    UpdateLocked(e, [now](QueuedSession& q) {
        ++q.running;
        q.last_used = now;
        q.kept = true;
    });
    out.live = e.handle;
    return out;
}

void SessionManager::EndCall(const std::string& id) {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    Entry& e = it->second;
    UpdateLocked(e, [](QueuedSession& q) {
        if (q.running > 0) --q.running;
        q.last_used = Clock::now();
    });
    if (e.proven || !e.handle.session->proven()) return;
    // A login proves a session while its call runs; from now on it is a kept one among
    // the proven.
    unproven_.Proven(e);
    e.proven = true;
    e.kept = true;
    e.group = &proven_;
    proven_.queue.insert(&e);
}

std::optional<SessionHandle> SessionManager::Remove(const std::string& id) {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    return EndLocked(it);
}

std::vector<SessionHandle> SessionManager::RemoveExpired() {
    std::vector<SessionHandle> out;
    std::lock_guard lock(mu_);
    auto now = Clock::now();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        auto next = std::next(it);
        if (it->second.running == 0 && now - it->second.last_used > timeout_)
            out.push_back(EndLocked(it));
        it = next;
    }
    return out;
}

std::vector<SessionHandle> SessionManager::RemoveAll() {
    std::vector<SessionHandle> out;
    std::lock_guard lock(mu_);
    while (!sessions_.empty()) out.push_back(EndLocked(sessions_.begin()));
    return out;
}

std::vector<std::shared_ptr<Session>> SessionManager::All() const {
    std::vector<std::shared_ptr<Session>> out;
    std::lock_guard lock(mu_);
    for (const auto& [id, e] : sessions_) out.push_back(e.handle.session);
    return out;
}

std::size_t SessionManager::size() const {
    std::lock_guard lock(mu_);
    return sessions_.size();
}

}  // namespace vivi::http
