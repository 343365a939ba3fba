#include "test_server.h"

#include <algorithm>

#include "support/cliente_en_sesion.h"
#include "support/test_cert.h"
#include "test_methods.h"

namespace vivi::test {

void EventLog::Add(std::string event) {
    {
        // Notification happens after the lock is released, so woken waiters do not block on it
        // straight away.
        std::lock_guard lock(mu_);
        events_.push_back(std::move(event));
    }
    cv_.notify_all();
}

std::vector<std::string> EventLog::Events() const {
    std::lock_guard lock(mu_);
    return events_;
}

bool EventLog::Contains(const std::string& event) const {
    std::lock_guard lock(mu_);
    return std::find(events_.begin(), events_.end(), event) != events_.end();
}

bool EventLog::WaitFor(const std::string& event, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    // The predicate is rechecked after each notify and after any spurious wake-up, until the time
    // limit runs out.
    return cv_.wait_for(lock, limit, [&] {
        return std::find(events_.begin(), events_.end(), event) != events_.end();
    });
}

TestServer::TestServer(std::function<void(http::ServerSettings&)> adjust,
                       std::function<void(http::ServerHooks&)> adjust_hooks) {
    auto cert = MakeTestCert(dir_.path());
    http::ServerSettings s;
    // Port 0 lets the server pick a free port; Url reads the real one back from port().
    s.port = 0;
    s.cert_file = cert.crt;
    s.key_file = cert.key;
    // The same pass phrase that tls_test passes to servers built on MakeTestCert's default pair.
    s.key_passphrase = [] { return std::string("vorpel"); };
    s.threads = 4;
    // adjust runs after the defaults so a test can override them, and before construction because
    // the server takes its settings then.
    if (adjust) adjust(s);
    server_ = std::make_unique<http::HttpsServer>(s);
    server_->Publish("TVivizodOvo", TestMethods());
    http::ServerHooks hooks;
    hooks.on_connect = [this](http::Session& s) { log_.Add("connect:" + s.user() + ":" + s.id()); };
    hooks.on_disconnect = [this](http::Session& s) { log_.Add("disconnect:" + s.id()); };
    hooks.on_error = [this](const std::string& m, const http::Session*) { log_.Add("error:" + m); };
    // ctx.services is set to "servicio:<method>", which the Servicio method reads back; a
    // successful call logs commit, a throwing one logs rollback and the exception is thrown again.
    hooks.call_wrapper = [this](http::CallContext& ctx, const std::function<void()>& run) {
        ctx.services = std::string("servicio:" + ctx.method);
        try {
            run();
        } catch (...) {
            log_.Add("rollback:" + ctx.method);
            throw;
        }
        log_.Add("commit:" + ctx.method);
    };
    // Test hooks are applied after the defaults, so a test can add to them or replace them, as
    // stop_test does with on_pause.
    if (adjust_hooks) adjust_hooks(hooks);
    server_->SetHooks(std::move(hooks));
    // Start comes last, so the hooks are in place before any call can arrive.
    server_->Start();
}

// Stopping here runs the disconnect hooks while log_ still exists; server_ is destroyed before
// log_, and the hooks capture this.
TestServer::~TestServer() { server_->Stop(); }

std::string TestServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(server_->port()) + "/cloud/service/" + path;
}

HttpsResponse TestServer::Get(const std::string& path, const std::string& session,
                              const std::string& user) const {
    HttpsRequest r;
    r.url = Url(path);
    if (!session.empty()) r.headers.push_back("Pragma: dssession=" + session);
    r.user = user;
    return HttpsCall(r);
}

HttpsResponse TestServer::Call(const std::string& verb, const std::string& path,
                               const std::string& body, const std::string& session) const {
    HttpsRequest r;
    r.method = verb;
    r.url = Url(path);
    r.body = body;
    // Call sends its body as UTF-8 plain text.
    r.headers.push_back("Content-Type: text/plain;charset=UTF-8");
    if (!session.empty()) r.headers.push_back("Pragma: dssession=" + session);
    return HttpsCall(r);
}

std::string SessionOf(const HttpsResponse& r) { return SesionDe(r); }

}  // namespace vivi::test
