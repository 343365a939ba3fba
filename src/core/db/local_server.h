#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "core/db/attachment.h"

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
    // In automatic mode, while plain paths go to the embedded engine, how often the
    // server is looked for again.
    std::chrono::milliseconds recheck{5000};
    // The longest a new attachment waits, once plain paths go through the server, for the
    // process's embedded attachments to its file that are still in use (a call that has
    // not ended yet) to be released: the server cannot open the file before.
    std::chrono::milliseconds drain_wait = std::chrono::seconds(10);
    // The login of that look-up (the server's service manager).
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
// - a file the server answers for but cannot open (its user lacks the rights to it, or
//   another process's embedded engine holds it) is opened embedded, and the reason is
//   logged once: the product cannot reach that file through the server either. When this
//   process held the file embedded itself at that moment (a move whose drain timed out: a
//   push that waits on the network keeps its attachment), the refusal may be ours: once
//   what held it is gone, the look-up thread releases the path's embedded attachments as
//   a move does and routes it to the server again. A refusal while the process held
//   nothing of the file is final.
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
    // handle unsubscribes, waiting for a move that is calling them.
    [[nodiscard]] Handle OnMove(std::function<void()> release, std::function<void()> reopen = {});

    // For Attachment: opens `path` the way plain paths go now, through
    // `open(name, ticket)`: ticket 0 opens `name` through its server; any other opens the
    // plain path with the embedded engine, and the attachment gives the ticket back to
    // EmbeddedClosed when it goes.
    using Opener = std::function<Attachment(const std::string& name, std::uint64_t ticket)>;
    Attachment Open(const std::string& path, const Opener& open);
    void EmbeddedClosed(const std::string& path, std::uint64_t ticket) noexcept;

  private:
    LocalServer() = default;

    struct Subscriber {
        std::function<void()> release;
        std::function<void()> reopen;
    };

    // A refusal while this process held the file embedded: tried again once `blockers`
    // (the embedded attachments open then) are gone.
    struct HeldRefusal {
        std::set<std::uint64_t> blockers;
        std::string why;
        bool released = false;  // the subscribers were told to let go since it came
    };

    std::uint64_t Count(const std::string& path);  // mutex_ held
    Attachment OpenEmbedded(const std::string& path, std::uint64_t ticket, const Opener& open);
    static bool Answers(const LocalServerSettings& settings);
    void Recheck(std::stop_token stop);
    void MoveToServer();
    void RetryHeld();
    void Release();
    void Lost();
    void Refused(const std::string& path, const std::string& why, bool ours,
                 std::set<std::uint64_t> holding);
    void ForgetRefusals();  // mutex_ held
    void Log(std::uint8_t level, const std::string& text);
    void StopRecheck();
    void Reset(std::uint64_t configuration);
    void Unsubscribe(std::uint64_t id);

    mutable std::mutex mutex_;  // guards what follows, up to listeners_mutex_
    LocalServerSettings settings_;
    std::uint64_t configuration_ = 0;  // Configure calls so far
    bool through_server_ = false;
    std::set<std::string> refused_;  // opened embedded although a server answers, for good
    std::map<std::string, HeldRefusal> retry_;  // opened embedded until tried again
    std::set<std::string> retried_;  // logged as such, until served or refused for good
    std::map<std::string, std::set<std::uint64_t>> embedded_;  // open embedded, by ticket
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
