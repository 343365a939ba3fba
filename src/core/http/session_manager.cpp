/*
 * Keeps the live sessions in one table under one mutex, each queued among the proven, in a kept
 * place, or among the unproven used once, in the order GivesWayFirst sets. Open checks the rate
 * limits, makes room by ending or marking a session, then inserts the entry already counted as
 * running a call. BeginCall and EndCall bracket every later call and move an entry into a kept
 * place or among the proven as its use changes. Every method that drops an entry returns its
 * handle, since the caller runs the session's end.
 */
#include "core/http/session_manager.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace vivi::http {
namespace {

// The reserve is a tenth, at least one: 50 sessions give 45 proven and 5 give 4, while a table of
// one still allows one.
std::size_t MaxProven(std::size_t max_sessions) {
    const std::size_t reserve = std::max<std::size_t>(max_sessions / 10, 1);
    return max_sessions > reserve ? max_sessions - reserve : 1;
}

}  // namespace

// A size below 1 counts as 1, and shares round up: 45 sessions give 23 kept places per group, and
// max_used_once 0 gives 720 used once, 360 per group.
SessionManager::SessionManager(std::chrono::milliseconds timeout, std::size_t max_sessions,
                               std::size_t max_new_per_second,
                               std::size_t max_unproven_new_per_minute,
                               std::size_t max_used_once)
    : timeout_(timeout),
      max_sessions_(max_sessions < 1 ? 1 : max_sessions),
      max_proven_(MaxProven(max_sessions_)),
      address_share_((max_sessions_ + 1) / 2),
      max_used_once_(max_used_once != 0 ? max_used_once : max_sessions_ * kUsedOnceFactor),
      used_once_share_((max_used_once_ + 1) / 2),
      used_once_(max_unproven_new_per_minute),
      kept_(0),
      new_sessions_(max_new_per_second) {}

std::string SessionManager::NewId() {
    // Ids must not be guessable: they are the only credential of a session.
    std::uint32_t parts[3];
    // RAND_bytes returns 1 on success; anything else throws, leaving Open with no session made.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(parts), sizeof parts) != 1)
        throw std::runtime_error("No random data for a session id");
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
           std::to_string(parts[2]);
}

// The entry leaves where it sits first: marked ones are only counted, proven ones sit in proven_,
// the rest in the part PartOf names. The handle is moved out before erase destroys the entry.
SessionHandle SessionManager::EndLocked(Table::iterator it) {
    Entry& e = it->second;
    if (e.ending)
        --ending_;
    else if (e.proven)
        proven_.queue.erase(&e);
    else
        PartOf(e).Remove(e);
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
    if (e.ending)
        change(e);
    else
        SessionGroup::Update(e, change);
}

void SessionManager::JoinProvenLocked(Entry& e) {
    e.proven = true;
    e.kept = true;
    e.group = &proven_;
    proven_.queue.insert(&e);
}

void SessionManager::KeepLocked(Entry& e) {
    // No place is taken while proven and kept fill the table, or while the group holds its share:
    // with 10 sessions, a group holding 5 gets none.
    if (proven_.queue.size() + kept_.size() >= max_sessions_) return;
    if (kept_.Held(e.ip()) >= address_share_) return;
    used_once_.Remove(e);
    kept_.Add(e, e.ip(), e.user());
    e.in_kept = true;
}

void SessionManager::GiveBackPlacesLocked(std::size_t coming) {
    // With 10 sessions, 8 proven, 3 kept and 1 coming make 12, so two places go back; the loop
    // also stops when none are kept.
    while (proven_.queue.size() + coming + kept_.size() > max_sessions_ && kept_.size() > 0) {
        // Busy or idle: the session goes on, only its place is given back.
        Entry& e = static_cast<Entry&>(**kept_.First(Clock::now())->queue.begin());
        kept_.Remove(e);
        e.in_kept = false;
        used_once_.Add(e, e.ip(), e.user());
    }
}

void SessionManager::GiveWayLocked(const SessionGroup& group,
                                   std::vector<SessionHandle>& evicted) {
    // Idle ones come first in the group's order. Past them, only the sessions whose
    // calls run are passed over, and those that a login has just proven (they join the
    // proven when the login ends): so few (no more than the calls running at once) that
    // the walk stays short.
    Entry* first_running = nullptr;
    for (QueuedSession* q : group.queue) {
        Entry& e = static_cast<Entry&>(*q);
        Session& s = *e.handle.session;
        // The first session that is idle, or unproven with a successful TryEnd, ends now and ends
        // the walk.
        if (e.running == 0 || (!s.proven() && s.TryEnd())) {
            evicted.push_back(EndLocked(e));
            return;
        }
        // A session a login proved during its running call is passed over, since EndCall moves it
        // among the proven.
        if (first_running == nullptr && !s.proven()) first_running = &e;
    }
    // Every one has a call running: one ends when its call has answered.
    Entry& marked =
        first_running != nullptr ? *first_running : static_cast<Entry&>(**group.queue.begin());
    // It leaves the used-once part now, so the caller's loop sees the part shrink; it stays queued
    // nowhere until EndCall.
    used_once_.Remove(marked);
    marked.ending = true;
    ++ending_;
}

void SessionManager::MakeRoomLocked(bool proven, const std::string& ip, Clock::time_point now,
                                    std::vector<SessionHandle>& evicted) {
    if (proven) {
        // The head of the proven queue ends only at max_proven_; below it, kept places go back
        // until proven, kept and the newcomer fit the table.
        if (proven_.queue.size() >= max_proven_)
            evicted.push_back(EndLocked(**proven_.queue.begin()));
        else
            GiveBackPlacesLocked(1);
        return;
    }
    // A group at its share makes room among its own, whether the part is full or not.
    if (used_once_.Held(ip) >= used_once_share_) {
        GiveWayLocked(*used_once_.FirstOf(ip), evicted);
        return;
    }
    // A place given back may have left the part one over its size.
    while (used_once_.size() >= max_used_once_) GiveWayLocked(*used_once_.First(now), evicted);
}

SessionManager::Opened SessionManager::Open(std::string user, std::string client_ip, bool proven,
                                            boost::asio::io_context& ioc) {
    Opened out;
    auto strand = boost::asio::make_strand(ioc.get_executor());
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    // An unproven newcomer is counted against its group's per-minute limit first, then every
    // newcomer against its address's per-second limit; a refusal makes no room.
    if ((!proven && !used_once_.TakeNew(client_ip, now)) || !new_sessions_.Take(client_ip, now)) {
        out.refused = SessionRefusal::kTooManyNew;
        return out;
    }
    MakeRoomLocked(proven, client_ip, now, out.evicted);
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
    // The opening request counts as a running call, so the session cannot expire until EndCall.
    e.running = 1;
    if (proven) {
        // A proven newcomer joins with kept still false, so until its second call it gives way
        // before kept ones.
        e.group = &proven_;
        proven_.queue.insert(&e);
    } else {
        used_once_.Add(e, client_ip, e.user());
    }
    out.handle = e.handle;
    return out;
}

bool SessionManager::Live(const std::string& id) const {
    std::lock_guard lock(mu_);
    const auto it = sessions_.find(id);
    return it != sessions_.end() && !ExpiredLocked(it->second, Clock::now());
}

bool SessionManager::MayOpen(const std::string& client_ip, bool proven) const {
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    return (proven || used_once_.MayTakeNew(client_ip, now)) &&
           new_sessions_.MayTake(client_ip, now);
}

bool SessionManager::ExpiredLocked(const Entry& e, Clock::time_point now) const {
    // With a 30 s time-out, a session whose last call ended 31 s ago is expired, unless a call
    // still runs.
    return e.running == 0 && now - e.last_used > timeout_;
}

SessionManager::Found SessionManager::BeginCall(const std::string& id) {
    Found out;
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return out;
    Entry& e = it->second;
    const auto now = Clock::now();
    if (ExpiredLocked(e, now)) {
        out.expired = EndLocked(it);
        return out;
    }
    UpdateLocked(e, [now](QueuedSession& q) {
        ++q.running;
        q.last_used = now;
        q.kept = true;
    });
    if (!e.proven && !e.ending && !e.in_kept) KeepLocked(e);
    out.live = e.handle;
    return out;
}

std::optional<SessionHandle> SessionManager::EndCall(const std::string& id) {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    Entry& e = it->second;
    UpdateLocked(e, [](QueuedSession& q) {
        if (q.running > 0) --q.running;
        q.last_used = Clock::now();
    });
    // True when a login during this call proved a session still queued as unproven.
    const bool proven_now = !e.proven && e.handle.session->proven();
    if (e.ending) {
        // Its calls still waiting find it ended in their turn.
        if (!proven_now) return EndLocked(it);
        e.ending = false;
        --ending_;
    } else if (proven_now) {
        PartOf(e).Remove(e);
        e.in_kept = false;
    }
    // A login proves a session while its call runs; from now on it is a kept one among
    // the proven, and no longer one of its address's new sessions.
    if (proven_now) {
        used_once_.Uncount(e.ip());
        JoinProvenLocked(e);
        // coming is 0 because the entry is already among the proven.
        GiveBackPlacesLocked(0);
    }
    return std::nullopt;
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
        // next is taken first, as EndLocked erases the entry and invalidates it.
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

std::size_t SessionManager::kept() const {
    std::lock_guard lock(mu_);
    return kept_.size();
}

std::size_t SessionManager::ending() const {
    std::lock_guard lock(mu_);
    return ending_;
}

}  // namespace vivi::http
