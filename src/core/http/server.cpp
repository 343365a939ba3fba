#include "core/http/server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/http/connection.h"
#include "core/http/dispatcher.h"
#include "core/http/listener.h"
#include "core/http/refusal_report.h"
#include "core/http/session_manager.h"
#include "core/http/tls.h"

namespace vivi::http {

// What a pause keeps for the next Start: the sessions, and the io_context their strands
// belong to. The io_context has run out of work whenever no Running is there.
struct HttpsServer::Kept {
    Kept(const ServerSettings& s, const ServerHooks& hooks)
        : sessions(s.session_timeout, s.max_sessions, s.max_new_sessions_per_second,
                   hooks.admit ? s.max_unproven_sessions_per_minute : 0,
                   s.max_used_once_sessions) {}

    boost::asio::io_context ioc;
    SessionManager sessions;
    // The certificate last loaded: a continue whose files do not load (a key half written
    // during a renewal) listens with it rather than not at all.
    std::unique_ptr<boost::asio::ssl::context> tls;
};

// Everything that lives from a Start to its Stop or Pause.
struct HttpsServer::Running {
    Running(const ServerSettings& s, const ClassTable& classes, const ServerHooks& hooks,
            Kept& kept)
        : connections(s.max_connections, s.max_connections_per_address,
                      [this](std::string address) {
                          if (cut) cut->Add(std::move(address));
                      }),
          ioc(kept.ioc),
          tls(*kept.tls),
          sessions(kept.sessions),
          locking(s.locking_threads < 1 ? 1 : s.locking_threads),
          share(s.threads, s.call_wait),
          beside(share.workers().beside()),
          dispatcher(classes, sessions, hooks, ioc, locking, beside, share),
          sweeper(boost::asio::make_strand(ioc)) {
        if (hooks.on_connections_cut) {
            cut = std::make_shared<RefusalReport>(
                ioc, [tell = hooks.on_connections_cut, total = s.max_connections,
                      per_address = s.max_connections_per_address](const std::string& address,
                                                                   std::uint64_t closed) {
                    tell(address, closed, total, per_address);
                });
        }
    }

    // The io_context outlives this: a stop lets it run out of work before this goes, so
    // no handler that holds a connection is left in it.
    ConnectionSet connections;
    std::shared_ptr<RefusalReport> cut;  // the connections closed for the cap; null: untold
    boost::asio::io_context& ioc;
    boost::asio::ssl::context& tls;
    SessionManager& sessions;
    // A call waiting here holds work of the io_context.
    boost::asio::thread_pool locking;
    CallShare share;
    // The calls that the share gives no reader; a call here holds work of the io_context.
    boost::asio::thread_pool beside;
    Dispatcher dispatcher;
    std::shared_ptr<Listener> listener;
    boost::asio::steady_timer sweeper;
    std::chrono::milliseconds sweep_interval{0};
    bool stopping = false;  // guarded by the sweeper's strand
    std::vector<std::thread> threads;

    void ScheduleSweep() {
        sweeper.expires_after(sweep_interval);
        sweeper.async_wait([this](boost::system::error_code ec) {
            if (ec || stopping) return;
            dispatcher.PostEnded(sessions.RemoveExpired());
            ScheduleSweep();
        });
    }
};

HttpsServer::HttpsServer(ServerSettings settings) : settings_(std::move(settings)) {}

HttpsServer::~HttpsServer() { Stop(); }

void HttpsServer::Publish(const std::string& class_name, MethodTable methods) {
    std::lock_guard lock(mu_);
    if (running_) throw std::logic_error("Classes are published before the server starts");
    classes_.insert_or_assign(class_name, std::move(methods));
}

void HttpsServer::SetHooks(ServerHooks hooks) {
    std::lock_guard lock(mu_);
    if (running_) throw std::logic_error("Hooks are set before the server starts");
    hooks_ = std::move(hooks);
}

// The files loaded into a context of their own, so that the one kept goes only once its
// successor is whole.
std::string HttpsServer::LoadCertificate() {
    try {
        kept_->tls =
            MakeServerTlsContext(settings_.cert_file, settings_.key_file, settings_.key_passphrase);
        return {};
    } catch (const std::runtime_error& e) {
        if (!kept_->tls) throw;
        return e.what();
    }
}

std::string HttpsServer::Start() {
    std::lock_guard lock(mu_);
    if (running_) return {};
    if (!kept_) kept_ = std::make_unique<Kept>(settings_, hooks_);
    std::string kept_certificate = LoadCertificate();
    kept_->ioc.restart();
    auto run = std::make_unique<Running>(settings_, classes_, hooks_, *kept_);
    unsigned short port = settings_.port != 0 ? settings_.port : bound_port_;
    run->listener = std::make_shared<Listener>(
        run->ioc, run->tls, run->dispatcher, run->connections,
        ConnectionLimits{settings_.idle_connection_timeout, settings_.reply_stall_timeout,
                         settings_.request_head_timeout, settings_.min_request_body_rate,
                         settings_.reply_delivery_timeout, settings_.max_request_line},
        settings_.max_new_connections_per_second, hooks_.on_connections_refused,
        settings_.trusted_proxies);
    bound_port_ = run->listener->Listen(port);
    run->listener->Run();
    run->sweep_interval = settings_.sweep_interval;
    run->ScheduleSweep();
    // The readers: those that run calls, and those kept for handshakes and requests alone
    // (see CallShare).
    const std::size_t n = run->share.workers().readers();
    for (std::size_t i = 0; i < n; ++i)
        run->threads.emplace_back([r = run.get()] { r->ioc.run(); });
    running_ = std::move(run);
    return kept_certificate;
}

std::size_t HttpsServer::Halt() {
    std::unique_ptr<Running> run;
    {
        std::lock_guard lock(mu_);
        run = std::move(running_);
    }
    if (!run) return 0;
    // The workers must not run out of work before the connections have gone: a
    // connection's last handler may end just as the connection is told to close, and what
    // is posted to it then must still run, or it would outlive the connection set.
    auto working = boost::asio::make_work_guard(run->ioc);
    // New clients are refused from here on (the listener first), and those that wait
    // between requests or are still sending one go at once: none of theirs has run.
    run->listener->Close();
    boost::asio::post(run->sweeper.get_executor(), [r = run.get()] {
        r->stopping = true;
        r->sweeper.cancel();
    });
    // A call that has begun may have committed: its client must hear how it ended, or it
    // sends it again.
    run->connections.CloseAfterCalls();
    std::size_t cut = 0;
    if (!run->connections.WaitClosed(settings_.stop_timeout)) cut = run->connections.CloseAll();
    if (run->cut) run->cut->Close();
    working.reset();
    // Once the listener, the sweeper and the connections are gone, the workers run out
    // of work after the calls in progress (those of the locking pool too) and the session
    // ends already posted.
    for (auto& t : run->threads) t.join();
    run->locking.join();
    run->beside.join();
    return cut;
}

std::size_t HttpsServer::Stop() {
    const std::size_t cut = Halt();
    std::unique_ptr<Kept> kept;
    {
        std::lock_guard lock(mu_);
        kept = std::move(kept_);
    }
    if (kept) {
        for (auto& h : kept->sessions.RemoveAll())
            RunSessionHook(hooks_, hooks_.on_disconnect, *h.session);
    }
    return cut;
}

std::size_t HttpsServer::Pause() {
    const std::size_t cut = Halt();
    std::vector<std::shared_ptr<Session>> kept;
    {
        std::lock_guard lock(mu_);
        if (kept_) kept = kept_->sessions.All();
    }
    for (const auto& session : kept) RunSessionHook(hooks_, hooks_.on_pause, *session);
    return cut;
}

bool HttpsServer::running() const {
    std::lock_guard lock(mu_);
    return running_ != nullptr;
}

unsigned short HttpsServer::port() const {
    std::lock_guard lock(mu_);
    return bound_port_;
}

std::size_t HttpsServer::session_count() const {
    std::lock_guard lock(mu_);
    return kept_ ? kept_->sessions.size() : 0;
}

}  // namespace vivi::http
