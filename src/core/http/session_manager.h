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
// When the table is full, a newcomer pushes out a session that has proven nothing
// (Session::proven): one of the address that holds the most of them, busy or idle (see
// UnprovenSessions), so that a flood of new sessions displaces its own however busy it
// keeps them. One address's sessions that have proven nothing hold at most half the table
// (as its connections hold half the connection cap): at that share a newcomer from the
// address pushes out one of its own, full table or not. Within the address an idle session
// goes first. When all of them are busy, one whose calls all wait for their turn ends at
// once (those calls are answered "expired" in their turn, without running), and failing
// that (every one of them has a call running) the first is marked to end as soon as its
// running call has answered: it leaves the order at once, the newcomer is let in, and the
// table holds more than its size by the sessions so marked, never more than the calls that
// run at once. A marked session whose call proves it (a login) stays, among the proven;
// while the table is over its size, newcomers make room for two.
//
// A proven session gives way only to a proven newcomer. So that proven sessions (a booking
// engine that opens one per request with the client credential) cannot fill the table and
// shut out newcomers that prove themselves only later (the staff app before its login),
// they hold at most the table less a reserve: at that mark a proven newcomer takes the
// place of a proven session, one opened for a single call and never used again before one
// that is kept (used again, or logged in), so that the sessions left behind by one per
// request make room and the kept ones live out their idle time. A newcomer that has proven
// nothing meets a full table without such sessions only when logins have proven the
// reserve's sessions too: it is refused then.
class SessionManager {
  public:
    using Clock = std::chrono::steady_clock;

    // max_new_per_second: sessions that one client address may open per second.
    // max_unproven_new_per_minute: sessions that have proven nothing that one address may
    // open per minute (0: no limit beyond the other).
    SessionManager(std::chrono::milliseconds timeout, std::size_t max_sessions,
                   std::size_t max_new_per_second, std::size_t max_unproven_new_per_minute = 0);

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
    // Sessions that have proven nothing that one address holds at most: half the table.
    std::size_t address_share() const { return address_share_; }
    // Sessions marked to end once their running calls have answered.
    std::size_t ending() const;

  private:
    struct Entry : QueuedSession {
        Entry(SessionHandle h, bool p) : handle(std::move(h)), proven(p) {}
        SessionHandle handle;
        bool proven;          // queued among the proven
        bool ending = false;  // marked to end when its running call ends; queued nowhere
    };
    using Table = std::unordered_map<std::string, Entry>;
    static std::string NewId();
    SessionHandle EndLocked(Table::iterator it);
    SessionHandle EndLocked(QueuedSession& s);
    template <class Change>
    void UpdateLocked(Entry& e, Change change);
    void JoinProvenLocked(Entry& e);
    // Makes room for a newcomer from `ip`; false when a newcomer that has proven nothing
    // finds none.
    bool MakeRoomLocked(bool proven, const std::string& ip, Clock::time_point now,
                        std::vector<SessionHandle>& evicted);
    // One of an address's sessions that have proven nothing gives way: ends now, or is
    // marked to end when its running call has answered.
    void GiveWayLocked(const SessionGroup& address, std::vector<SessionHandle>& evicted);

    const std::chrono::milliseconds timeout_;
    const std::size_t max_sessions_;
    const std::size_t max_proven_;
    const std::size_t address_share_;
    mutable std::mutex mu_;
    Table sessions_;
    std::size_t ending_ = 0;       // entries marked to end; guarded by mu_
    SessionGroup proven_;          // guarded by mu_
    UnprovenSessions unproven_;    // guarded by mu_
    NewSessionRate new_sessions_;  // guarded by mu_
};

}  // namespace vivi::http
