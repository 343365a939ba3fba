#include "core/http/server.h"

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
#include "core/http/session_manager.h"
#include "core/http/tls.h"

namespace vivi::http {

// Everything that lives from a Start to its Stop.
struct HttpsServer::Running {
    Running(const ServerSettings& s, const ClassTable& classes, const ServerHooks& hooks)
        : connections(s.max_connections, s.max_connections_per_address),
          tls(MakeServerTlsContext(s.cert_file, s.key_file, s.key_passphrase)),
          sessions(s.session_timeout, s.max_sessions, s.max_new_sessions_per_second),
          locking(s.locking_threads < 1 ? 1 : s.locking_threads),
          dispatcher(classes, sessions, hooks, ioc, locking),
          sweeper(boost::asio::make_strand(ioc)) {}

    // Declared before the io_context: handlers that never ran are destroyed with it,
    // and a connection leaving the set on destruction needs the set still there.
    ConnectionSet connections;
    boost::asio::io_context ioc;
    std::unique_ptr<boost::asio::ssl::context> tls;
    SessionManager sessions;
    // After the io_context: a call waiting here holds work of the io_context.
    boost::asio::thread_pool locking;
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

void HttpsServer::Start() {
    std::lock_guard lock(mu_);
    if (running_) return;
    auto run = std::make_unique<Running>(settings_, classes_, hooks_);
    unsigned short port = settings_.port != 0 ? settings_.port : bound_port_;
    run->listener = std::make_shared<Listener>(
        run->ioc, *run->tls, run->dispatcher, run->connections,
        ConnectionLimits{settings_.idle_connection_timeout, settings_.request_head_timeout,
                         settings_.min_request_body_rate},
        settings_.max_new_connections_per_second);
    bound_port_ = run->listener->Listen(port);
    run->listener->Run();
    run->sweep_interval = settings_.sweep_interval;
    run->ScheduleSweep();
    const std::size_t n = settings_.threads < 1 ? 1 : settings_.threads;
    for (std::size_t i = 0; i < n; ++i)
        run->threads.emplace_back([r = run.get()] { r->ioc.run(); });
    running_ = std::move(run);
}

void HttpsServer::Stop() {
    std::unique_ptr<Running> run;
    {
        std::lock_guard lock(mu_);
        run = std::move(running_);
    }
    if (!run) return;
    run->listener->Close();
    boost::asio::post(run->sweeper.get_executor(), [r = run.get()] {
        r->stopping = true;
        r->sweeper.cancel();
    });
    run->connections.CloseAll();
    // Once the listener, the sweeper and the connections are gone, the workers run out
    // of work after the calls in progress (those of the locking pool too) and the session
    // ends already posted.
    for (auto& t : run->threads) t.join();
    run->locking.join();
    for (auto& h : run->sessions.RemoveAll()) run->dispatcher.EndNow(*h.session);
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
    return running_ ? running_->sessions.size() : 0;
}

}  // namespace vivi::http
