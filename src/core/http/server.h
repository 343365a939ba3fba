#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/http/hooks.h"
#include "core/http/method_table.h"
#include "core/http/trusted_proxies.h"

namespace vivi::http {

struct ServerSettings {
    unsigned short port = 8090;  // 0: any free port (see HttpsServer::port())
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
    // Asked for the private key's pass phrase while the key loads.
    std::function<std::string()> key_passphrase;
    // Workers that run calls; they read requests too. Beside them run, for each eight, one
    // more reader that runs no call, and threads that run calls only while these are all in
    // one: one kept for a client that comes while another holds its share and two for the
    // calls of sessions that have proven themselves (see CallShare).
    std::size_t threads = 8;
    // A call that finds no worker for it within this time, or a call of a locking method
    // not begun within it (see LockingTurn), is answered 503 (busy, with Retry-After)
    // instead of waiting on; its session and its connection stay.
    std::chrono::milliseconds call_wait = std::chrono::seconds(5);
    // Threads for the calls of methods published with AddLocking. Only one of them holds
    // the lock at a time; the others get their next call ready meanwhile. Each may hold a
    // database attachment while it waits, so they stay well below the calls' pool.
    std::size_t locking_threads = 4;
    std::chrono::milliseconds session_timeout = std::chrono::minutes(40);
    std::chrono::milliseconds sweep_interval = std::chrono::seconds(30);
    // Proven sessions and sessions kept (used again) that have proven nothing at most;
    // beside them the table holds sessions used once, 16 times as many unless
    // max_used_once_sessions says otherwise, and closes those to make room (see
    // SessionManager).
    std::size_t max_sessions = 1000;
    std::size_t max_used_once_sessions = 0;
    // New sessions that one client address may open per second; one more gets 429.
    std::size_t max_new_sessions_per_second = 50000;
    // With an admission hook (see ServerHooks::admit), new sessions that have proven
    // nothing that one client address may open per minute (0: no limit); one more gets
    // 429. Without one no session opens proven, and only the limit above applies.
    std::size_t max_unproven_sessions_per_minute = 60;
    // Open connections at most (0: no cap), so that idle connections cannot take the files
    // that sessions and the engine need. Past it, a new connection takes the place of the
    // one whose client has been silent longest (never of one whose call has begun, while
    // its client takes the answer); it is closed at once when every other connection runs a
    // call or sends an answer that its client takes.
    std::size_t max_connections = 0;
    // Open connections from one client address at most (0: no cap); past it, a new one
    // takes the place of that address's own connection waiting longest, in the same way.
    std::size_t max_connections_per_address = 0;
    // A connection that sends nothing for this long is closed.
    std::chrono::seconds idle_connection_timeout = std::chrono::seconds(120);
    // An answer of which the client takes nothing for this long ends its connection: with a
    // reset that drops the answer while the service still holds some of it that the kernel
    // could not take; in the ordinary way once the kernel took it whole, which then goes on
    // delivering it (a phone whose link stalls for a while still gets it) until its client
    // has taken nothing for reply_delivery_timeout.
    std::chrono::seconds reply_stall_timeout = std::chrono::seconds(10);
    std::chrono::seconds reply_delivery_timeout = std::chrono::seconds(60);
    // The longest request line taken, method and version included: the framework's clients
    // send a method's arguments in its path. Past it a request is answered 414, naming the
    // limit; its header fields are capped at 8 KB beside it (431).
    std::size_t max_request_line = 8 * 1024;
    // A request's head (its line and headers) must be whole within this time of its first
    // byte, and its body must arrive in as long again plus a second for every
    // min_request_body_rate bytes: a client that trickles its request is closed instead of
    // holding its connection.
    std::chrono::seconds request_head_timeout = std::chrono::seconds(10);
    std::size_t min_request_body_rate = 1000;
    // New connections that one client address may open per second on average, with bursts
    // of ten seconds' worth (0: no limit); one more is closed before its TLS handshake.
    std::size_t max_new_connections_per_second = 0;
    // The hotel's own proxies: from them alone the client of a request is taken from
    // X-Forwarded-For, and that of a connection from a PROXY protocol header, so that every
    // rule per client address counts the client and not the proxy (see ConnectionGate).
    TrustedProxies trusted_proxies;
    // At a stop, how long the calls already running have to end and send their replies;
    // past it, the connections still open are closed without them.
    std::chrono::milliseconds stop_timeout = std::chrono::seconds(30);
};

// The HTTPS application server: REST calls under /cloud/service/ dispatched to the
// published classes' methods, in client sessions. Publish classes and set hooks before
// Start; Start may follow Stop (every session ended) or Pause (the sessions kept).
class HttpsServer {
  public:
    explicit HttpsServer(ServerSettings settings);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    void Publish(const std::string& class_name, MethodTable methods);
    void SetHooks(ServerHooks hooks);

    // Loads the certificate and key and starts listening on every address. Throws on
    // failure; a certificate or key that does not load gives a message containing
    // "Could not load certificate", a port that cannot be listened on a ListenError
    // (listener.h). After a Stop, a port setting of 0 listens again on the port bound
    // before. After a Pause, files that do not load leave the certificate loaded before in
    // use: it listens with that one and returns the message it would have thrown (empty
    // when the files loaded).
    std::string Start();
    // Stops listening and closes the connections that wait for their clients (between
    // requests, in a handshake, in the middle of sending a request). Every call already
    // read whole runs to its end (or is answered busy, see call_wait), those waiting for
    // their session's turn or for a locking thread included, and its reply goes out with
    // "Connection: close" before the connection closes. Past settings.stop_timeout the connections still open are closed
    // without their replies; the calls themselves still end before it returns. Then every
    // session ends (their disconnect hooks run before it returns). Returns the number of
    // connections closed at the time limit: calls whose replies were cut.
    std::size_t Stop();
    // Stops as Stop does, but keeps the sessions: the next Start serves the same ids, and
    // their idle time runs on meanwhile (a session past it ends at its next call or at
    // the first sweep after the Start). The pause hook runs for each of them before it
    // returns. A Stop while paused ends them.
    std::size_t Pause();

    const ServerSettings& settings() const { return settings_; }
    bool running() const;
    unsigned short port() const;  // the bound port; 0 before the first Start
    std::size_t session_count() const;

  private:
    struct Running;
    struct Kept;

    std::size_t Halt();  // Stop and Pause but for what becomes of the sessions
    // The certificate files into kept_; why the one loaded before stays, if it does.
    std::string LoadCertificate();

    const ServerSettings settings_;
    ClassTable classes_;
    ServerHooks hooks_;
    mutable std::mutex mu_;
    // From the first Start to the Stop that ends the sessions, across pauses.
    std::unique_ptr<Kept> kept_;
    std::unique_ptr<Running> running_;
    unsigned short bound_port_ = 0;
};

}  // namespace vivi::http
