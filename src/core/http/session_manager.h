#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/http/hooks.h"
#include "core/http/session.h"
#include "core/http/session_queue.h"
#include "core/http/session_rate.h"
#include "core/http/unproven_sessions.h"

namespace vivi::http {

using SessionStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

// A live session with the strand its calls and its end run on.
struct SessionHandle {
    std::shared_ptr<Session> session;
    SessionStrand strand;
};

// The table of live sessions: ids, idle time-outs, the cap on their number and the rate
// at which one address may open them. It only keeps the table; whoever removes a session
// runs its end (the disconnect hook) on the session's strand, after any call of the
// session still running.
//
// The table has three parts:
// - the proven sessions (Session::proven: the client credential, or a login), at most the
//   table's size less a reserve of a tenth;
// - the kept places: sessions that have proven nothing and that a second call came for
//   (a booking engine's kept session, a staff device between its list of databases and
//   its login), with the proven ones at most the table's size, one group of addresses
//   (UnprovenSessions) holding at most half of it. A session takes a place at its second
//   call when one is free and keeps it until it ends, is proven, or a proven newcomer (or
//   a login) needs the room: it then goes back to the sessions used once, not ended;
// - the sessions used once (what a client that opens a session per call leaves behind,
//   and a device's before its next call), and those used again that found no kept place:
//   kUsedOnceFactor times the table's size, one group holding half of that at most.
//
// Only the sessions used once give way to a newcomer that has proven nothing, so no flood
// of such sessions, from however many addresses, ends a kept one or a proven one. Room
// among them comes from the group that holds the most of them, busy or idle (or the
// newcomer's own group at its share), so a flood pushes out its own first; within the
// group an idle session goes first, one used once before one used again, the longest idle
// first. When all of the group's are busy, one whose calls all wait for their turn ends at
// once (those calls are answered "expired" in their turn, without running), and failing
// that (every one of them has a call running) the first is marked to end as soon as its
// running call has answered: it leaves the order at once, the newcomer is let in, and the
// table holds more than its size by the sessions so marked, never more than the calls that
// run at once. A marked session whose call proves it (a login) stays, among the proven.
//
// A proven session gives way only to a proven newcomer, at the proven sessions' mark: one
// opened for a single call and never used again before one that is kept (used again, or
// logged in), so that the sessions left behind by one per request make room and the kept
// ones live out their idle time. No newcomer is refused for room.
class SessionManager {
  public:
    using Clock = std::chrono::steady_clock;

    // max_new_per_second: sessions that one client address may open per second.
    // max_unproven_new_per_minute: sessions that have proven nothing that one group of
    // addresses may open per minute (0: no limit beyond the other).
    // max_used_once: the sessions used once held beside the table (0: kUsedOnceFactor
    // times its size).
    SessionManager(std::chrono::milliseconds timeout, std::size_t max_sessions,
                   std::size_t max_new_per_second, std::size_t max_unproven_new_per_minute = 0,
                   std::size_t max_used_once = 0);

    struct Opened {
        std::optional<SessionHandle> handle;  // none when refused
        std::optional<SessionRefusal> refused;
        std::vector<SessionHandle> evicted;  // sessions closed to make room
    };
    // A new session, already counted as running a call (see EndCall); `proven` when the
    // request that opens it carries the client credential.
    Opened Open(std::string user, std::string client_ip, bool proven, boost::asio::io_context& ioc);

    struct Found {
        std::optional<SessionHandle> live;     // counted as running a call
        std::optional<SessionHandle> expired;  // ended here because it had timed out
    };
    Found BeginCall(const std::string& id);
    // Whether BeginCall would find the session live now, and Open let `client_ip` open one;
    // neither counts, uses or ends anything (for a request screened before its body comes).
    bool Live(const std::string& id) const;
    bool MayOpen(const std::string& client_ip, bool proven) const;
    // The call has ended: the session's idle time starts now. A session that its call has
    // proven (a login) is kept among the proven from here on. Returns the session when it
    // ends here: it was marked to end while the call ran, and the call proved nothing.
    std::optional<SessionHandle> EndCall(const std::string& id);

    std::optional<SessionHandle> Remove(const std::string& id);
    // Sessions idle for longer than the time-out, without a call running.
    std::vector<SessionHandle> RemoveExpired();
    std::vector<SessionHandle> RemoveAll();
    // The live sessions, left in the table (a pause visits each).
    std::vector<std::shared_ptr<Session>> All() const;

    std::size_t size() const;
    std::chrono::milliseconds timeout() const { return timeout_; }
    // Proven sessions at most: the table less a reserve of a tenth of it (at least one
    // session, in a table of more than one).
    std::size_t max_proven() const { return max_proven_; }
    // Kept places that one group of addresses holds at most: half the table.
    std::size_t address_share() const { return address_share_; }
    // The sessions used once that the table holds beside its size, and one group's share
    // of them.
    static constexpr std::size_t kUsedOnceFactor = 16;
    std::size_t max_used_once() const { return max_used_once_; }
    std::size_t used_once_share() const { return used_once_share_; }
    // Sessions that have proven nothing holding a kept place.
    std::size_t kept() const;
    // Sessions marked to end once their running calls have answered.
    std::size_t ending() const;

  private:
    struct Entry : QueuedSession {
        Entry(SessionHandle h, bool p) : handle(std::move(h)), proven(p) {}
        const std::string& ip() const { return handle.session->client_ip(); }
        const std::string& user() const { return handle.session->user(); }
        SessionHandle handle;
        bool proven;          // queued among the proven
        bool in_kept = false;  // holds a kept place
        bool ending = false;  // marked to end when its running call ends; queued nowhere
    };
    using Table = std::unordered_map<std::string, Entry>;
    static std::string NewId();
    // Past its idle time, with no call running.
    bool ExpiredLocked(const Entry& e, Clock::time_point now) const;
    SessionHandle EndLocked(Table::iterator it);
    SessionHandle EndLocked(QueuedSession& s);
    template <class Change>
    void UpdateLocked(Entry& e, Change change);
    void JoinProvenLocked(Entry& e);
    // The part of the unproven sessions where the entry is queued.
    UnprovenSessions& PartOf(const Entry& e) { return e.in_kept ? kept_ : used_once_; }
    // A session used again takes a kept place if one is free within its group's share.
    void KeepLocked(Entry& e);
    // While the proven and kept sessions, with `coming` proven newcomers, are over the
    // table's size, the group that holds the most kept places gives one back (its session
    // goes on among those used once).
    void GiveBackPlacesLocked(std::size_t coming);
    // Makes room for a newcomer from `ip`.
    void MakeRoomLocked(bool proven, const std::string& ip, Clock::time_point now,
                        std::vector<SessionHandle>& evicted);
    // One of a group's sessions used once gives way: ends now, or is marked to end when
    // its running call has answered.
    void GiveWayLocked(const SessionGroup& group, std::vector<SessionHandle>& evicted);

    const std::chrono::milliseconds timeout_;
    const std::size_t max_sessions_;
    const std::size_t max_proven_;
    const std::size_t address_share_;
    const std::size_t max_used_once_;
    const std::size_t used_once_share_;
    mutable std::mutex mu_;
    Table sessions_;
    std::size_t ending_ = 0;       // entries marked to end; guarded by mu_
    SessionGroup proven_;          // guarded by mu_
    UnprovenSessions used_once_;   // guarded by mu_
    UnprovenSessions kept_;        // guarded by mu_
    NewSessionRate new_sessions_;  // guarded by mu_
};

}  // namespace vivi::http
