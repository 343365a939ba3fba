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
                               std::size_t max_new_per_second)
    : timeout_(timeout),
      max_sessions_(max_sessions < 1 ? 1 : max_sessions),
      max_proven_(MaxProven(max_sessions_)),
      new_sessions_(max_new_per_second) {}

std::string SessionManager::NewId() {
    // Ids must not be guessable: they are the only credential of a session.
    std::uint32_t parts[3];
    if (RAND_bytes(reinterpret_cast<unsigned char*>(parts), sizeof parts) != 1)
        throw std::runtime_error("No random data for a session id");
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
           std::to_string(parts[2]);
}

SessionHandle SessionManager::EndLocked(Iterator it) {
    SessionHandle h = std::move(it->second.handle);
    sessions_.erase(it);
    h.session->MarkEnded();
    return h;
}

SessionManager::Kind SessionManager::LongestIdleLocked(bool proven) {
    // Prefer a session without a running call; a busy one is only taken when all are busy.
    Kind out{0, sessions_.end()};
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->second.handle.session->proven() != proven) continue;
        ++out.count;
        auto& best = out.longest_idle;
        if (best == sessions_.end()) {
            best = it;
            continue;
        }
        bool it_idle = it->second.running == 0, best_idle = best->second.running == 0;
        if (it_idle != best_idle) {
            if (it_idle) best = it;
        } else if (it->second.last_used < best->second.last_used) {
            best = it;
        }
    }
    return out;
}

SessionManager::Opened SessionManager::Open(std::string user, std::string client_ip, bool proven,
                                            boost::asio::io_context& ioc) {
    Opened out;
    auto strand = boost::asio::make_strand(ioc.get_executor());
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    if (!new_sessions_.Take(client_ip, now)) {
        out.refused = SessionRefusal::kTooManyNew;
        return out;
    }
    if (proven && sessions_.size() >= max_proven_) {
        const Kind kind = LongestIdleLocked(true);
        if (kind.count >= max_proven_) out.evicted.push_back(EndLocked(kind.longest_idle));
    }
    if (sessions_.size() >= max_sessions_) {
        const Kind kind = LongestIdleLocked(false);
        if (kind.count == 0) {
            out.refused = SessionRefusal::kTableFull;
            return out;
        }
        out.evicted.push_back(EndLocked(kind.longest_idle));
    }
    std::string id;
    do {
        id = NewId();
    } while (sessions_.count(id) != 0);
    out.handle =
        SessionHandle{std::make_shared<Session>(id, std::move(user), std::move(client_ip), proven),
                      std::move(strand)};
    sessions_.emplace(id, Entry{*out.handle, now, 1});
    return out;
}

SessionManager::Found SessionManager::BeginCall(const std::string& id) {
    Found out;
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return out;
    Entry& e = it->second;
    if (e.running == 0 && Clock::now() - e.last_used > timeout_) {
        out.expired = EndLocked(it);
        return out;
    }
    ++e.running;
    e.last_used = Clock::now();
    out.live = e.handle;
    return out;
}

void SessionManager::EndCall(const std::string& id) {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    if (it->second.running > 0) --it->second.running;
    it->second.last_used = Clock::now();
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
