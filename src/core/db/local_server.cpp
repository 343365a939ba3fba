#include "core/db/local_server.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/db/error.h"
#include "core/db/fb_client.h"
#include "core/log/logger.h"

namespace vivi::db {
namespace {

// Every line of this file starts so: one search of the log finds how the databases were
// reached and why.
constexpr std::string_view kPrefix = "Acceso a bases de datos locales: ";

std::string Period(std::chrono::milliseconds period) {
    return period.count() % 1000 == 0 ? std::to_string(period.count() / 1000) + " s"
                                      : std::to_string(period.count()) + " ms";
}

}  // namespace

LocalServer& LocalServer::Process() {
    static LocalServer process;
    return process;
}

LocalServer::~LocalServer() { StopRecheck(); }

LocalServer::Handle LocalServer::Configure(LocalServerSettings settings) {
    StopRecheck();
    const bool automatic = settings.access == LocalAccess::kAutomatic;
    const std::string through = "servidor Firebird de " + settings.host;
    bool server = settings.access == LocalAccess::kServer;
    std::string choice;
    if (automatic) {
        server = Answers(settings);
        choice = server ? through + " (automático: el servidor responde)"
                        : "motor embebido (automático: ningún servidor Firebird responde en " +
                              settings.host + "; se vuelve a buscar cada " +
                              Period(settings.recheck) + ")";
    } else {
        choice = (server ? through : std::string("motor embebido")) + " (siempre)";
    }
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        settings_ = std::move(settings);
        id = ++configuration_;
        through_server_ = server;
        ForgetRefusals();
    }
    Log(kInfo, choice);
    if (automatic) {
        std::lock_guard lock(thread_mutex_);
        recheck_ = std::jthread([this](std::stop_token stop) { Recheck(stop); });
    }
    return Handle(&LocalServer::Reset, id);
}

void LocalServer::Reset(std::uint64_t configuration) {
    {
        std::lock_guard lock(mutex_);
        if (configuration != configuration_) return;
    }
    StopRecheck();
    std::lock_guard lock(mutex_);
    settings_ = {};
    through_server_ = false;
    ForgetRefusals();
}

void LocalServer::ForgetRefusals() {
    refused_.clear();
    retry_.clear();
    retried_.clear();
    draining_.clear();
}

bool LocalServer::ThroughServer() const {
    std::lock_guard lock(mutex_);
    return through_server_;
}

void LocalServer::StopRecheck() {
    std::jthread old;
    {
        std::lock_guard lock(thread_mutex_);
        old = std::move(recheck_);
    }
    if (old.joinable()) {
        old.request_stop();
        old.join();
    }
}

// A server answers when its service manager does, whatever it says to our login: one
// that refuses it is there all the same (attaching through it then fails with the
// reason, which is logged).
bool LocalServer::Answers(const LocalServerSettings& settings) {
    try {
        fb::Status status;
        fb::ParamBlock spb(status, Firebird::IXpbBuilder::SPB_ATTACH);
        spb.String(isc_spb_user_name, settings.user);
        spb.String(isc_spb_password, settings.password);
        spb.Int(isc_spb_connect_timeout, fb::kConnectTimeoutSeconds);
        const std::string name = settings.host + ":service_mgr";
        Firebird::IService* service =
            fb::Provider()->attachServiceManager(&status, name.c_str(), spb.length(), spb.buffer());
        try {
            service->detach(&status);  // releases it on success
        } catch (const DbError&) {
            service->release();
        }
        return true;
    } catch (const DbError& e) {
        return e.code() != kNetworkError;
    }
}

// Runs for as long as the automatic mode is set; looks for the server while plain paths
// go to the embedded engine, and otherwise tries again the files it refused while the
// process held them.
void LocalServer::Recheck(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        wake_.wait_for(lock, stop, settings_.recheck, [] { return false; });
        if (stop.stop_requested()) continue;
        if (through_server_) {
            lock.unlock();
            RetryHeld();
        } else {
            const LocalServerSettings settings = settings_;
            lock.unlock();
            if (Answers(settings)) MoveToServer();
        }
        lock.lock();
    }
}

void LocalServer::MoveToServer() {
    std::string host;
    {
        std::lock_guard lock(mutex_);
        if (through_server_) return;
        through_server_ = true;
        ForgetRefusals();
        // What is still held embedded must be released before the server can open it.
        for (const auto& [path, tickets] : embedded_) draining_.insert(path);
        host = settings_.host;
    }
    Log(kInfo, "el servidor Firebird de " + host +
                   " ya responde: se pasa a él y se sueltan las conexiones del motor embebido");
    Release();
}

// A path whose refusal may be ours goes back to the server only once the attachments that
// held it then are gone: until then a drain would only keep the calls waiting for an
// attachment that stays (a push waiting on the network keeps its own for minutes). The
// pools are told to let go once meanwhile, so that their part of it goes.
void LocalServer::RetryHeld() {
    std::vector<std::string> lines;
    bool release = false;
    {
        std::lock_guard lock(mutex_);
        if (!through_server_) return;
        for (auto it = retry_.begin(); it != retry_.end();) {
            auto& [path, retry] = *it;
            if (retried_.insert(path).second) {
                lines.push_back("el servidor Firebird de " + settings_.host + " no pudo abrir " +
                                path + " mientras este servicio la tenía abierta con el motor "
                                "embebido; se vuelve a intentar en cuanto la suelte. Motivo: " +
                                retry.why);
            }
            const auto open = embedded_.find(path);
            std::erase_if(retry.blockers, [&](std::uint64_t ticket) {
                return open == embedded_.end() || !open->second.contains(ticket);
            });
            if (!retry.blockers.empty()) {
                release |= !std::exchange(retry.released, true);
                ++it;
                continue;
            }
            draining_.insert(path);
            release = true;
            it = retry_.erase(it);
        }
    }
    for (const std::string& line : lines) Log(kAviso, line);
    if (release) Release();
}

void LocalServer::Release() {
    const auto call = [this](const std::function<void()>& f) {
        if (!f) return;
        try {
            f();
        } catch (const std::exception& e) {
            Log(kError, e.what());
        }
    };
    std::lock_guard lock(listeners_mutex_);
    for (const auto& [id, subscriber] : listeners_) call(subscriber.release);
    for (const auto& [id, subscriber] : listeners_) call(subscriber.reopen);
}

void LocalServer::Lost() {
    std::string host;
    {
        std::lock_guard lock(mutex_);
        if (!through_server_ || settings_.access != LocalAccess::kAutomatic) return;
        through_server_ = false;
        ForgetRefusals();
        host = settings_.host;
    }
    drained_.notify_all();
    Log(kAviso, "el servidor Firebird de " + host +
                    " no responde: se pasa al motor embebido hasta que vuelva a responder");
}

// Of two refusals at once, one while the process held nothing of the file and one while
// it held the other's fallback, the first tells: the server cannot open the file.
void LocalServer::Refused(const std::string& path, const std::string& why, bool ours,
                          std::set<std::uint64_t> holding) {
    std::string host;
    {
        std::lock_guard lock(mutex_);
        if (!through_server_ || refused_.contains(path)) return;
        if (ours) {
            HeldRefusal& retry = retry_[path];
            retry.blockers.merge(holding);
            retry.why = why;
            retry.released = false;
            return;
        }
        retry_.erase(path);
        retried_.erase(path);
        refused_.insert(path);
        host = settings_.host;
    }
    Log(kAviso, "el servidor Firebird de " + host + " no puede abrir " + path +
                    "; se abre con el motor embebido. Motivo: " + why);
}

void LocalServer::Log(std::uint8_t level, const std::string& text) {
    Logger* log = nullptr;
    {
        std::lock_guard lock(mutex_);
        log = settings_.log;
    }
    if (log) log->EscribirLog(level, std::string(kPrefix) + text);
}

Attachment LocalServer::Open(const std::string& path, const Opener& open) {
    std::string name;
    bool automatic = false;
    bool held = false;  // the process holds the file embedded as the server tries it
    bool retried = false;
    {
        std::unique_lock lock(mutex_);
        if (through_server_ && draining_.contains(path)) {
            drained_.wait_for(lock, settings_.drain_wait,
                              [&] { return !through_server_ || !embedded_.contains(path); });
            draining_.erase(path);
        }
        if (!through_server_ || refused_.contains(path) || retry_.contains(path)) {
            const std::uint64_t ticket = Count(path);
            lock.unlock();
            return OpenEmbedded(path, ticket, open);
        }
        name = settings_.host + ":" + path;
        automatic = settings_.access == LocalAccess::kAutomatic;
        held = embedded_.contains(path);
        retried = retried_.contains(path);
    }
    try {
        Attachment attachment = open(name, 0);
        if (retried) {
            std::lock_guard lock(mutex_);
            retried_.erase(path);
        }
        return attachment;
    } catch (const DbError& e) {
        if (!automatic) throw;
        const bool lost = e.code() == kNetworkError;
        if (lost) Lost();
        // What holds the file now, before this fallback: another call's fallback made
        // meanwhile may have caused the refusal as well.
        std::set<std::uint64_t> holding;
        std::uint64_t ticket = 0;
        {
            std::lock_guard lock(mutex_);
            if (const auto it = embedded_.find(path); it != embedded_.end()) holding = it->second;
            ticket = Count(path);
        }
        const bool ours = held || !holding.empty();
        // Fails with the embedded engine's own error when it cannot open the file either.
        Attachment attachment = OpenEmbedded(path, ticket, open);
        if (!lost) Refused(path, e.what(), ours, std::move(holding));
        return attachment;
    }
}

// Counted before it exists, so that a move meanwhile waits for it too.
std::uint64_t LocalServer::Count(const std::string& path) {
    embedded_[path].insert(++last_ticket_);
    return last_ticket_;
}

Attachment LocalServer::OpenEmbedded(const std::string& path, std::uint64_t ticket,
                                     const Opener& open) {
    try {
        return open(path, ticket);
    } catch (...) {
        EmbeddedClosed(path, ticket);
        throw;
    }
}

void LocalServer::EmbeddedClosed(const std::string& path, std::uint64_t ticket) noexcept {
    std::lock_guard lock(mutex_);
    const auto it = embedded_.find(path);
    if (it == embedded_.end()) return;
    it->second.erase(ticket);
    if (!it->second.empty()) return;
    embedded_.erase(it);
    drained_.notify_all();
}

LocalServer::Handle LocalServer::OnMove(std::function<void()> release,
                                        std::function<void()> reopen) {
    std::lock_guard lock(listeners_mutex_);
    const std::uint64_t id = ++next_id_;
    listeners_.emplace(id, Subscriber{std::move(release), std::move(reopen)});
    return Handle(&LocalServer::Unsubscribe, id);
}

void LocalServer::Unsubscribe(std::uint64_t id) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.erase(id);
}

LocalServer::Handle::Handle(Handle&& other) noexcept
    : undo_(std::exchange(other.undo_, nullptr)), id_(std::exchange(other.id_, 0)) {}

LocalServer::Handle& LocalServer::Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        if (undo_) (Process().*undo_)(id_);
        undo_ = std::exchange(other.undo_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

LocalServer::Handle::~Handle() {
    if (undo_) (Process().*undo_)(id_);
}

}  // namespace vivi::db
