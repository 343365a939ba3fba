#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "core/db/attachment.h"
#include "core/db/error.h"

namespace vivi {
class Logger;
}

namespace vivi::db {

// How a database named by a plain path (a name without a host) is reached.
enum class LocalAccess {
    kAutomatic,  // through this machine's Firebird server when one answers, else embedded
    kServer,     // always through the server
    kEmbedded,   // always with the process's own engine
};

struct LocalServerSettings {
    LocalAccess access = LocalAccess::kEmbedded;
    // The local server as the host part of a database name: "localhost", or
    // "localhost/3051" for a server on another port.
    std::string host = "localhost";
    // In automatic mode, how often the server is looked for while plain paths go to the
    // embedded engine, and how often, while it answers, it is asked again about each file
    // that is still opened embedded.
    std::chrono::milliseconds recheck{5000};
    // The longest a new attachment waits, once plain paths go through the server, for the
    // process's embedded attachments to its file that are still in use (a call that has
    // not ended yet) to be released: the server cannot open the file before.
    std::chrono::milliseconds drain_wait = std::chrono::seconds(10);
    // The login of those look-ups.
    std::string user = "SYSDBA";
    std::string password;
    Logger* log = nullptr;  // where the choice and its changes are written
};

// Which engine opens the databases named by a plain path, for the whole process (the
// embedded engine is the process's too, one per process). The desktop product reaches
// its files through this machine's Firebird server, in Super mode, and such a server
// cannot open a file that our embedded engine holds open; an embedded open of a file
// the server holds falls back to the server by itself. So a plain path goes through the
// server ("host:path") whenever one answers, and through the embedded engine only where
// none does:
// - in automatic mode the server is looked for when the mode is set, before any
//   attachment; while none answers it is looked for again every `recheck`, on a thread
//   of its own, and once one answers the subscribers are told to release their embedded
//   attachments (a move). A server that stops answering sends plain paths back to the
//   embedded engine until it answers again.
// - a file the server answers for but does not open is opened embedded, and the same
//   thread asks the server about it again every `recheck`, with a look-up attachment
//   that no call waits for. Where the server opens it, or objects only that another
//   engine holds it while ours does, the file moves to the server as at a move; any
//   other objection keeps it embedded until the next look, and is logged when it
//   changes (a file that nothing of ours holds any more is not asked about: its next
//   open asks the server). No refusal is final: the product cannot open a file that we keep
//   embedded, so a file whose rights are fixed must be given back. An error that is not about the
//   file (our login refused, the server shutting down, the connection lost) is no
//   refusal; the last sends every plain path to the embedded engine.
// - a move of one file whose drain ran out (a push waiting on the network keeps its
//   attachment) leaves it refused while ours held it: the look waits for the attachments
//   that held it then to go, telling the subscribers once to let go of theirs, before
//   the next move, so calls never wait for a drain that cannot end. A move that did not
//   get the file served (another process's engine holds it too) doubles the time to the
//   next look at it, up to a minute, so the pools are not emptied at every look. Another
//   process's engine (a second service on the same file) leaves it embedded as ours did,
//   and the two can only get the server to open it by letting go of it at once: so that
//   time ends at an instant of the wall clock that is a whole number of such times, the
//   same for both, and the moves after such a refusal keep the file off the embedded
//   engine for an interval (calls try the server again meanwhile) in which the other's
//   move can end, and whichever of them gets the
//   server to open the file first leaves the other's embedded opens refused, which then
//   go through the server at once.
// - a file the server reports shut down for maintenance (any mode, or a shutdown in
//   progress) is the product's: it is never opened embedded, calls on it fail at once
//   with ShutDownError, and the subscribers are told to let go of what they hold. An
//   attach that the server lets in is asked how the file is shut too, since SYSDBA and
//   the owner get into a multi-user or single-user shutdown; and after the engine reported
//   an error (a forced shutdown kills our attachments, and the pools then attach again)
//   the header is read before the attach, so that the attach does not come between the
//   shutdown and the administrator's own attachment. The look-up thread reads the
//   file's header through the server's service manager every `recheck`, which takes no
//   attachment (a single-user shutdown's one attachment is the product's), and attaches
//   only once the header says it is online; then calls go through the server again. A
//   service manager that does not read the header (it refuses us) leaves the look to an
//   attach, let go at once. All of this holds wherever a file is reached through a
//   server: plain paths in automatic mode and in server mode alike, and the names with a
//   host that OpenNamed opens (through that host's server and its service manager).
// - a shutdown that waits for attachments or transactions to end (gfix -shut -attach N or
//   -tran N, without -force) tells the attachments that are open nothing, and refuses new
//   attaches while it waits: so while we hold a file through a server, the look-up thread
//   attaches to it every kPendingProbe and lets go at once, and an attach refused so finds
//   the file shut as above: the subscribers let go of it, calls fail at once, and the
//   shutdown goes through within its wait. Nothing is probed while we hold nothing, nor for
//   kKilledSettle after any of our attachments was ended (a forced shutdown may be under way).
// - a forced shutdown ends our attachments with "database PATH shutdown" before it writes
//   the header: the first such end marks the file shut (EndedByShutdown), so that nothing
//   of ours attaches between the shutdown and the administrator's own attach. Under load
//   it may end some of them by closing their connections, which says nothing of a
//   shutdown: after any end of ours, the header is read before the next attach only
//   kKilledSettle later (ShutBeforeAttach), by when the shutdown has written it.
// - while any attachment to a file of this machine is open, the same thread looks at the
//   paths every ReplacedFiles::kLook: a file replaced under its path (a restore moved into
//   place) has every subscriber let go of everything (`shut`).
// Until Configure is called plain paths go to the embedded engine, with no look-up (the
// tests and tools that never configure it).
class LocalServer {
  public:
    static LocalServer& Process();

    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Undoes what returned it when destroyed (a configuration, a subscription).
    class Handle {
      public:
        Handle() = default;
        Handle(Handle&& other) noexcept;
        Handle& operator=(Handle&& other) noexcept;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle();

      private:
        friend class LocalServer;
        using Undo = void (LocalServer::*)(std::uint64_t id);
        Handle(Undo undo, std::uint64_t id) : undo_(undo), id_(id) {}
        Undo undo_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // Sets how plain paths are reached from now on, and logs the choice. The handle puts
    // back the embedded engine with no look-ups (unless another configuration followed).
    [[nodiscard]] Handle Configure(LocalServerSettings settings);

    // True while plain paths go through the server.
    bool ThroughServer() const;

    // At a move, every subscriber's `release` runs (it lets go of the embedded
    // attachments it keeps), then every `reopen` (it attaches again what it must keep
    // open): both on the look-up thread, and neither may subscribe or unsubscribe. The
    // handle unsubscribes, waiting for a move that is calling them. Once a file is found
    // shut down or shutting down, `shut` runs in place of `release` where given (it lets
    // go of what it holds through the server too).
    [[nodiscard]] Handle OnMove(std::function<void()> release, std::function<void()> reopen = {},
                                std::function<void()> shut = {});

    // For Attachment: opens `path` the way plain paths go now, through
    // `open(name, ticket)`: ticket 0 opens `name` through its server; any other opens the
    // plain path with the embedded engine, and the attachment gives the ticket back to
    // EmbeddedClosed when it goes.
    using Opener = std::function<Attachment(const std::string& name, std::uint64_t ticket)>;
    Attachment Open(const std::string& path, const Opener& open);
    // For Attachment: opens `name` ("host:path") through its server with `open(name, 0)`,
    // keeping out of a file shut down for maintenance as for a plain path; `user` and
    // `password` are the caller's, for the looks at such a file.
    Attachment OpenNamed(const std::string& name, const std::string& user,
                         const std::string& password, const Opener& open);
    void EmbeddedClosed(const std::string& path, std::uint64_t ticket) noexcept;
    // For Attachment: one that Checked let through a server is gone.
    void ServedClosed(std::uint64_t ticket) noexcept;
    // For Attachment: one that Checked let through a server was ended by a shutdown of its
    // file (a forced one ends every attachment but the administrator's with "database PATH
    // shutdown"). The file is shut from then on, though the header says so only once the
    // shutdown has gone through: no call and no look attaches to it (an attach then would
    // take the one attachment that a single-user shutdown leaves, and the administrator's
    // gfix, whose attach ends after the shutdown, would be refused), and an online header
    // is believed only kKilledSettle later.
    void EndedByShutdown(std::uint64_t ticket, const std::string& reason);
    static constexpr std::chrono::seconds kKilledSettle{2};
    // For Attachment: one is counted in ReplacedFiles. While any is, the look-up thread
    // looks at their paths every ReplacedFiles::kLook, and where a file was replaced under
    // its path it logs so and tells the subscribers to let go of everything (`shut`).
    void WatchReplaced();

    // How often, while we hold attachments to a file through a server, an attach of its
    // own (let go at once) asks whether the product waits to shut it down.
    static constexpr std::chrono::seconds kPendingProbe{1};

  private:
    using Clock = std::chrono::steady_clock;

    LocalServer() = default;

    struct Subscriber {
        std::function<void()> release;
        std::function<void()> reopen;
        std::function<void()> shut;
    };

    // What the server said to opening a file.
    enum class Objection {
        kNone,     // it opened the file
        kGone,     // the connection failed: no server answers
        kShut,     // the file is shut down for maintenance, or shutting down
        kNotFile,  // an error that is not about the file (our login, a shutdown)
        kEngine,   // another engine holds the file
        kFile,     // anything else about the file (its rights, its folder, its form)
    };
    static Objection ObjectionOf(const DbError& error);

    // A file opened embedded although the server answers, until a look moves it.
    struct Held {
        Objection objection = Objection::kNone;
        std::optional<DbError> error;  // what the server said
        // The embedded attachments open when the server refused the file while ours
        // held it: the next move waits for them to go.
        std::set<std::uint64_t> stuck;
        bool released = false;  // the subscribers were told to let go since they came
        // Refused for another engine while none of ours held the file: another process's.
        bool other = false;
        Clock::time_point next_look;
    };

    // A file as one server is asked about it, for the checks of a shutdown.
    struct Target {
        std::string host;   // the host part of a database name that reaches the server
        std::string path;   // the file as that server is sent it
        std::string shown;  // the name the caller gave, for ShutDownError
        std::string user;   // the login of the looks at it
        std::string password;
        bool local = false;  // a plain path: what is known of it goes with the route
        std::string Key() const { return host + ":" + path; }
    };
    static Target Local(const LocalServerSettings& settings, const std::string& path);

    std::uint64_t Count(const std::string& path);  // mutex_ held
    // Open; `may_retry`: an embedded open refused because the server now holds a file that
    // another process's engine kept from it goes through the server.
    Attachment Route(const std::string& path, const Opener& open, bool may_retry);
    // `stopping`: the error of a server that may be stopping, and still hold the file; the
    // open then fails with it rather than with the engine's "already opened".
    // Before an embedded open while the server answers: where the file's header says it is
    // shut down, it is found shut and the open (counted as `ticket`) fails with ShutDownError.
    void ThrowIfHeaderShut(const Target& target, std::uint64_t ticket);
    Attachment OpenEmbedded(const std::string& path, std::uint64_t ticket, const Opener& open,
                            const std::optional<DbError>& stopping = std::nullopt);
    // Attaches through the server with `attach` (which may fall back to the embedded
    // engine, in automatic mode), keeping out of a file shut down for maintenance.
    Attachment Checked(const Target& target, const std::function<Attachment()>& attach);
    static bool Answers(const LocalServerSettings& settings);
    // What the target's server says now to opening its file, with its login; `mode`: an
    // attach it lets in is asked how the file is shut too.
    static std::optional<DbError> Ask(const Target& target, bool mode = true);
    // A shutdown that waits for attachments or transactions to end (gfix -shut -attach N,
    // -tran N) tells nothing to those that are open, and refuses new attaches meanwhile:
    // every kPendingProbe, each file we hold through a server is asked with an attach, let
    // go at once, and one that refuses it so is found shut (its holders let go of it).
    void ProbePending();
    void LookForReplaced();
    // Starts the look-up thread where none runs (not from the thread itself).
    void EnsureRecheck();
    void Recheck(std::stop_token stop);
    void MoveToServer();
    void LookAgain();
    bool Looked(const LocalServerSettings& settings, const std::string& path,
                const std::optional<DbError>& reply, std::uint64_t route);
    // Tells the subscribers to let go (`shut`: a file was found shut down).
    void Release(bool shut = false);
    void Lost();
    // The server reports the file shut down; the line logs why.
    // `settle`: found by our attachments ended, before the header says so.
    void FoundShut(const Target& target, const std::string& reason, bool settle = false);
    // Whether `path` is shut down before an attach through the server after the engine
    // reported errors, as its header says (then it is marked so). One call a file at a
    // time reads it and attaches (`probe`: set to the errors that its attach then clears,
    // for ProbeEnd); the others wait, a bounded time, for what it found.
    bool ShutBeforeAttach(const Target& target, std::optional<std::uint64_t>& probe);
    // Ends a call's probe however its attach ends: online only where the attach was let in
    // and found the file online.
    class ProbeEnd {
      public:
        ProbeEnd(LocalServer& server, std::string key, const std::optional<std::uint64_t>& errors)
            : server_(server), key_(std::move(key)), errors_(errors) {}
        ProbeEnd(const ProbeEnd&) = delete;
        ProbeEnd& operator=(const ProbeEnd&) = delete;
        ~ProbeEnd();
        void Online() { online_ = true; }

      private:
        LocalServer& server_;
        const std::string key_;
        const std::optional<std::uint64_t>& errors_;
        bool online_ = false;
    };
    void EndProbe(const std::string& key, std::optional<std::uint64_t> online);
    // Whether the file is known to be shut down (a plain path: while the server serves it;
    // the second with mutex_ held).
    bool KnownShut(const Target& target) const;
    bool KnownShutLocked(const Target& target) const;
    // A look at a file found shut down; false as for Looked.
    bool LookedShut(const Target& target, std::uint64_t route);
    // Whether the header of a file known shut down still says so, read through its
    // server's service manager, else by an attach let go at once; nullopt once that server
    // does not answer.
    static std::optional<bool> StillShut(const Target& target);
    // A server's refusal of `path` as a call opens it (`held`: the process held it
    // embedded then); the line to log, if any. mutex_ held.
    std::string Refused(const std::string& path, const DbError& error, Objection objection,
                        bool held);
    void Served(const std::string& path);
    // The line that says why `path` stays embedded, empty when it is the last one logged
    // about the file. mutex_ held.
    std::string Objected(const std::string& path, const Held& held);
    std::chrono::milliseconds NextLook(const std::string& path);  // mutex_ held
    // While a move keeps `path` off the embedded engine (a moment after any move, while the
    // engine lets go of the file; an interval after another process's engine held it):
    // waits a little and says true; false once that is over.
    bool Contested(const std::string& path);
    void ForgetRefusals();  // mutex_ held
    void Rerouted();        // every file's route changes (a move, a loss); mutex_ held
    void Log(std::uint8_t level, const std::string& text);
    void StopRecheck();
    void Reset(std::uint64_t configuration);
    void Unsubscribe(std::uint64_t id);

    mutable std::mutex mutex_;  // guards what follows, up to listeners_mutex_
    LocalServerSettings settings_;
    std::uint64_t configuration_ = 0;  // Configure calls so far
    bool through_server_ = false;
    std::uint64_t route_ = 0;           // changes of route so far (configurations, moves, losses)
    std::map<std::string, Held> held_;  // opened embedded although the server answers
    std::map<std::string, int> moves_;  // moves by a look since the file was last served
    // Until when calls try the server again, not the embedded engine, for a file that another
    // process's engine held at the last move.
    std::map<std::string, Clock::time_point> contested_;
    // Files a server reports shut down for maintenance, by Target::Key, with their next look.
    struct Shut {
        Target target;
        Clock::time_point next_look;
        // Until when a header that says online is not believed: a forced shutdown ends our
        // attachments before it writes the header (see EndedByShutdown).
        Clock::time_point online_from;
    };
    std::map<std::string, Shut> shut_;
    // The engine's errors so far (fb::ErrorsSoFar) when each file's header was last read
    // before an attach, by Target::Key.
    std::map<std::string, std::uint64_t> errors_checked_;
    // fb::EndedSoFar when each file's header was last read online before an attach, after
    // the reads that a shutdown's end of our attachments calls for; kept across moves and
    // losses, as the ends it counts are.
    std::map<std::string, std::uint64_t> ended_checked_;
    // The calls that attach after engine errors, by Target::Key (ShutBeforeAttach); kept
    // across moves and losses, since a call's probe outlives them.
    struct Probing {
        bool running = false;
        std::uint64_t ended = 0;  // probes ended so far
        bool online = false;      // the last one's attach found the file online
    };
    std::map<std::string, Probing> probes_;
    std::condition_variable probed_;
    bool release_shut_ = false;  // one was found: the look-up thread tells the subscribers
    // The lines logged about each file the server objected to since it last served it,
    // kept across moves and losses so that the same objection is logged once, though
    // another (a look cut short by the server going) comes between two of its turns.
    // At most kLinesKept a file: a server that keeps finding new words starts afresh.
    static constexpr std::size_t kLinesKept = 16;
    std::map<std::string, std::set<std::string>> logged_;
    std::map<std::string, std::set<std::uint64_t>> embedded_;  // open embedded, by ticket
    std::map<std::uint64_t, Target> served_;  // open through a server, by ticket
    Clock::time_point next_probe_;            // of ProbePending
    std::uint64_t ended_at_probe_ = 0;        // fb::EndedSoFar at its last round
    Clock::time_point quiet_until_;           // no round before: ours were ended lately
    std::uint64_t last_ticket_ = 0;
    std::set<std::string> draining_;  // held embedded when last routed to the server
    std::condition_variable drained_;
    std::condition_variable_any wake_;

    std::mutex listeners_mutex_;  // held while a move calls the subscribers
    std::map<std::uint64_t, Subscriber> listeners_;
    std::uint64_t next_id_ = 0;

    std::mutex thread_mutex_;
    std::jthread recheck_;
};

}  // namespace vivi::db
