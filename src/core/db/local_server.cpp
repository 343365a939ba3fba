#include "core/db/local_server.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

#include "core/db/error.h"
#include "core/db/fb_client.h"
#include "core/db/maintenance.h"
#include "core/db/replaced_files.h"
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

// Errors of the connection itself: the server is not there (any more).
constexpr long kGoneCodes[] = {
    kNetworkError,
    335544722,  // isc_net_connect_err
    335544723,  // isc_net_connect_listen_err
    335544726,  // isc_net_read_err
    335544727,  // isc_net_write_err
    335544648,  // isc_conn_lost
    335544741,  // isc_lost_db_connection
    335544971,  // isc_net_server_shutdown
};
// Errors that are not about the file: our login, or a server starting or stopping. A
// server that is stopping refuses new attachments so for a moment before it stops
// listening ("Error occurred during login", its own log saying "connection shutdown";
// "bad parameters on attach" once its character sets are gone; "connection rejected").
constexpr long kNotFileCodes[] = {
    335544472,  // isc_login
    335545106,  // isc_login_error
    335544856,  // isc_att_shutdown
    335544326,  // isc_bad_dpb_form
    335544421,  // isc_connect_reject
};
// A look that moved a file and did not get it served waits twice as long, up to this.
constexpr std::chrono::milliseconds kLongestLook = std::chrono::minutes(1);

// After a move, how long a call that the server refuses for another engine, though none
// of ours is open on the file any more, tries the server again: the engine lets go of a
// file a moment after its last attachment is closed.
constexpr std::chrono::milliseconds kSettle{500};

// A forced shutdown ends our attachments before it marks the file's header and lets the
// administrator's attachment in: the pools' new attachments after such errors read the
// header only once it had time to be written, or one of them would take a single-user
// shutdown's one attachment first.
constexpr std::chrono::milliseconds kAfterErrors{300};

// How long a call waits for another call's attach after errors to the same file. The
// server may hold that attach for as long as a shutdown takes; past this the call reads
// the header and attaches on its own, so that no call waits on another without end.
constexpr std::chrono::seconds kProbeWait{5};

// Set on the look-up thread, which never starts another.
thread_local bool on_recheck_thread = false;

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
    // Through a server, files shut down for maintenance are looked at while they are.
    if (automatic || server) EnsureRecheck();
    return Handle(&LocalServer::Reset, id);
}

void LocalServer::EnsureRecheck() {
    if (on_recheck_thread) return;
    std::lock_guard lock(thread_mutex_);
    if (recheck_.joinable()) return;
    recheck_ = std::jthread([this](std::stop_token stop) {
        on_recheck_thread = true;
        Recheck(stop);
    });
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
    Rerouted();
    logged_.clear();
    shut_.clear();
}

void LocalServer::Rerouted() {
    ++route_;
    std::erase_if(shut_, [](const auto& entry) { return entry.second.target.local; });
    errors_checked_.clear();
    held_.clear();
    moves_.clear();
    contested_.clear();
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
// that refuses it is there all the same (the files then stay embedded, and the looks at
// them say why).
bool LocalServer::Answers(const LocalServerSettings& settings) {
    try {
        Firebird::IService* service =
            AttachServiceManager(settings.host, settings.user, settings.password);
        try {
            fb::Status status;
            service->detach(&status);  // releases it on success
        } catch (const DbError&) {
            service->release();
        }
        return true;
    } catch (const DbError& e) {
        return ObjectionOf(e) != Objection::kGone;
    }
}

LocalServer::Objection LocalServer::ObjectionOf(const DbError& error) {
    const auto any = [&](const auto& codes) {
        return std::any_of(std::begin(codes), std::end(codes),
                           [&](long code) { return error.Has(code); });
    };
    if (any(kGoneCodes)) return Objection::kGone;
    if (IsShutDown(error)) return Objection::kShut;
    if (any(kNotFileCodes)) return Objection::kNotFile;
    if (error.Has(kAlreadyOpened)) return Objection::kEngine;
    return Objection::kFile;
}

LocalServer::Target LocalServer::Local(const LocalServerSettings& settings,
                                       const std::string& path) {
    return {settings.host, path, path, settings.user, settings.password, true};
}

// What the target's server says now to opening its file: nothing when it opens it. An
// attachment of its own, made and let go at once, on the look-up thread.
std::optional<DbError> LocalServer::Ask(const Target& target, bool mode) {
    try {
        ConnectParams params;
        params.database = target.Key();
        params.user = target.user;
        params.password = target.password;
        params.remember_failure = false;  // the looks keep their own times
        params.watch_file = false;
        Attachment attachment = Attachment::Attach(params);
        if (mode && ShutdownMode(attachment) != 0) return ShutDownError(target.path);
        return std::nullopt;
    } catch (const DbError& e) {
        return e;
    }
}

// Runs for as long as the automatic mode or the server mode is set, or from the first
// file of a name with a host found shut down: looks at the files shut down for
// maintenance, for the server while plain paths go to the embedded engine, and otherwise
// asks it again about the files still opened embedded.
void LocalServer::Recheck(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        // Every interval, or at the first look due before: a look is never an interval late.
        auto wake = Clock::now() + settings_.recheck;
        for (const auto& [path, held] : held_) wake = std::min(wake, held.next_look);
        for (const auto& [key, shut] : shut_) wake = std::min(wake, shut.next_look);
        if (!served_.empty()) wake = std::min(wake, next_probe_);
        if (ReplacedFiles::Process().Any()) wake = std::min(wake, Clock::now() + ReplacedFiles::kLook);
        wake = std::max(wake, Clock::now() + std::chrono::milliseconds(10));
        wake_.wait_until(lock, stop, wake, [this] { return release_shut_; });
        if (stop.stop_requested()) continue;
        if (std::exchange(release_shut_, false)) {
            lock.unlock();
            Release(true);
            lock.lock();
        }
        const bool look_for_server =
            !through_server_ && settings_.access == LocalAccess::kAutomatic;
        const LocalServerSettings settings = settings_;
        lock.unlock();
        ProbePending();
        LookForReplaced();
        LookAgain();
        if (look_for_server && Answers(settings)) MoveToServer();
        lock.lock();
    }
}

void LocalServer::ProbePending() {
    std::vector<Target> targets;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (served_.empty() || now < next_probe_) return;
        next_probe_ = now + kPendingProbe;
        // Attachments of ours ended in the last round: a forced shutdown may be under way,
        // whose one attachment an attach now could take. kKilledSettle later it has shown.
        if (const std::uint64_t ended = fb::EndedSoFar(); ended != ended_at_probe_) {
            ended_at_probe_ = ended;
            quiet_until_ = now + kKilledSettle;
        }
        if (now < quiet_until_) return;
        std::set<std::string> keys;
        for (const auto& [ticket, target] : served_) {
            // A plain path whose server went: what is left of ours there is broken anyway.
            if (target.local && !through_server_) continue;
            if (!KnownShutLocked(target) && keys.insert(target.Key()).second) {
                targets.push_back(target);
            }
        }
    }
    for (const Target& target : targets) {
        // Not asked how the file is shut: a shutdown that is over refuses the attach, or
        // ended our attachments first.
        const std::optional<DbError> reply = Ask(target, false);
        if (reply && ObjectionOf(*reply) == Objection::kShut) FoundShut(target, reply->what());
    }
}

void LocalServer::WatchReplaced() { EnsureRecheck(); }

void LocalServer::LookForReplaced() {
    const std::vector<ReplacedFiles::Finding> found = ReplacedFiles::Process().Look();
    for (const auto& [path, first] : found) {
        if (!first) continue;
        Log(kAviso, path + " es ahora otro fichero (se ha puesto otro en su lugar): se sueltan "
                           "las conexiones al anterior y las llamadas usan el nuevo");
    }
    if (!found.empty()) Release(true);
}

void LocalServer::MoveToServer() {
    std::string host;
    {
        std::lock_guard lock(mutex_);
        if (through_server_) return;
        through_server_ = true;
        Rerouted();
        // What is still held embedded must be released before the server can open it.
        for (const auto& [path, tickets] : embedded_) {
            draining_.insert(path);
            contested_[path] = Clock::now() + kSettle;
        }
        host = settings_.host;
    }
    Log(kInfo, "el servidor Firebird de " + host +
                   " ya responde: se pasa a él y se sueltan las conexiones del motor embebido");
    Release();
}

// Asks the server again about each file opened embedded whose look is due. A file it
// refused while ours held it is not asked while the attachments that held it then are
// still open: the pools are told once to let go of theirs, and what is left (a push
// waiting on the network) goes in its own time.
void LocalServer::LookAgain() {
    std::vector<std::string> ask;
    std::vector<Target> shut;
    std::vector<std::string> lines;
    bool release = false;
    LocalServerSettings settings;
    std::uint64_t route = 0;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (const auto& [key, entry] : shut_) {
            if (entry.next_look <= now) shut.push_back(entry.target);
        }
        // Only while plain paths go through the server is any file held embedded.
        for (auto it = held_.begin(); through_server_ && it != held_.end();) {
            auto& [path, held] = *it;
            const auto open = embedded_.find(path);
            if (open == embedded_.end()) {
                // Nothing of ours keeps the product out: the next open asks the server.
                it = held_.erase(it);
                continue;
            }
            if (held.next_look > now) {
                ++it;
                continue;
            }
            std::erase_if(held.stuck,
                          [&](std::uint64_t ticket) { return !open->second.contains(ticket); });
            if (held.stuck.empty()) {
                ask.push_back(path);
            } else {
                release |= !std::exchange(held.released, true);
                if (std::string line = Objected(path, held); !line.empty()) lines.push_back(line);
                held.next_look = now + NextLook(path);
            }
            ++it;
        }
        settings = settings_;
        route = route_;
    }
    for (const std::string& line : lines) Log(kAviso, line);
    if (release) Release();
    for (const Target& target : shut) {
        if (!LookedShut(target, route) && target.local) return;
    }
    for (const std::string& path : ask) {
        if (!Looked(settings, path, Ask(Local(settings, path)), route)) break;
    }
}

// The header through the service manager, which takes no attachment; where that manager
// refuses us (not where the server does not answer), an attach, let go at once. A
// shutdown in progress refuses the attach as long as it lasts.
std::optional<bool> LocalServer::StillShut(const Target& target) {
    try {
        if (HeaderSaysShutDown(target.host, target.user, target.password, target.path)) {
            return true;
        }
    } catch (const DbError& e) {
        if (ObjectionOf(e) == Objection::kGone) return std::nullopt;
    }
    const std::optional<DbError> reply = Ask(target);
    if (reply && ObjectionOf(*reply) == Objection::kGone) return std::nullopt;
    return reply && IsShutDown(*reply);
}

// False for a plain path once the route of every file changed meanwhile, or its server
// went; a name with a host stays shut down until a look finds it online.
bool LocalServer::LookedShut(const Target& target, std::uint64_t route) {
    const std::optional<bool> shut = StillShut(target);
    if (!shut && target.local) {
        Lost();
        return false;
    }
    std::string line;
    {
        std::lock_guard lock(mutex_);
        if (target.local && (route != route_ || !through_server_)) return false;
        const auto it = shut_.find(target.Key());
        if (it == shut_.end()) return true;
        if (shut.value_or(true) || Clock::now() < it->second.online_from) {
            it->second.next_look = Clock::now() + settings_.recheck;
            return true;
        }
        shut_.erase(it);
        line = "el servidor Firebird de " + target.host + " vuelve a abrir " + target.path +
               " tras el mantenimiento: se abre a través de él";
    }
    Log(kInfo, line);
    return true;
}

// Of the attaches that a shutdown in progress holds back, the server lets one in as a
// single-user shutdown's one attachment as soon as it ends, before the product's own: one
// call a file at a time attaches after errors, so that at most one of ours comes between.
bool LocalServer::ShutBeforeAttach(const Target& target, std::optional<std::uint64_t>& probe) {
    const std::string key = target.Key();
    std::uint64_t errors = 0;
    {
        std::unique_lock lock(mutex_);
        const auto deadline = Clock::now() + kProbeWait;
        for (;;) {
            if (KnownShutLocked(target)) return true;
            errors = fb::ErrorsSoFar();
            if (errors_checked_[key] == errors) return false;
            Probing& probing = probes_[key];
            if (!probing.running) {
                probing.running = true;
                probe = errors;
                break;
            }
            const std::uint64_t ended = probing.ended;
            if (!probed_.wait_until(lock, deadline, [&] { return probing.ended != ended; })) {
                break;
            }
            if (probing.online) return false;
        }
    }
    // Every call that attaches meanwhile waits for this one, or reads it too: none of them
    // attaches before it is known. Where attachments of ours were ended, a forced shutdown
    // may be under way: it ends them with "database PATH shutdown" or, under load, by
    // closing their connections ("Error writing data to the connection"), and writes the
    // header only once they are gone, which a loaded server takes far longer than a moment
    // to do. An attach before then is held by the server, let in as the single-user
    // shutdown's one attachment, and never answered; so the header is read kKilledSettle
    // later (as long as an online header is not believed after a shutdown's end of ours),
    // and once: a read while the shutdown writes the header may make it fail.
    const std::uint64_t ended = fb::EndedSoFar();
    bool settle = false;
    {
        std::lock_guard lock(mutex_);
        settle = ended_checked_[key] != ended;
    }
    std::this_thread::sleep_for(settle ? std::chrono::milliseconds(kKilledSettle) : kAfterErrors);
    // The errors were those of a shutdown that ended our attachments.
    if (KnownShut(target)) return true;
    bool shut = false;
    try {
        shut = HeaderSaysShutDown(target.host, target.user, target.password, target.path);
    } catch (const DbError&) {
        // The attach tells what is wrong.
    }
    if (shut) {
        FoundShut(target, "la cabecera de la base de datos indica un cierre por mantenimiento");
        return true;
    }
    std::lock_guard lock(mutex_);
    ended_checked_[key] = ended;
    if (!probe) errors_checked_[key] = errors;
    return false;
}

LocalServer::ProbeEnd::~ProbeEnd() {
    if (errors_) server_.EndProbe(key_, online_ ? errors_ : std::nullopt);
}

void LocalServer::EndProbe(const std::string& key, std::optional<std::uint64_t> online) {
    {
        std::lock_guard lock(mutex_);
        Probing& probing = probes_[key];
        probing.running = false;
        ++probing.ended;
        probing.online = online.has_value();
        if (online) errors_checked_[key] = *online;
    }
    probed_.notify_all();
}

bool LocalServer::KnownShut(const Target& target) const {
    std::lock_guard lock(mutex_);
    return KnownShutLocked(target);
}

bool LocalServer::KnownShutLocked(const Target& target) const {
    return (through_server_ || !target.local) && shut_.contains(target.Key());
}

void LocalServer::EndedByShutdown(std::uint64_t ticket, const std::string& reason) {
    std::optional<Target> target;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = served_.find(ticket); it != served_.end()) target = it->second;
    }
    if (target) FoundShut(*target, reason, true);
}

void LocalServer::FoundShut(const Target& target, const std::string& reason, bool settle) {
    std::string line;
    {
        std::lock_guard lock(mutex_);
        if (target.local) {
            if (!through_server_) return;
            held_.erase(target.path);
            draining_.erase(target.path);
        }
        const auto now = Clock::now();
        const auto online_from = settle ? now + kKilledSettle : now;
        const auto [it, added] = shut_.try_emplace(
            target.Key(), Shut{target, std::max(now + settings_.recheck, online_from), online_from});
        if (!added) {
            it->second.online_from = std::max(it->second.online_from, online_from);
            return;
        }
        // What the pools keep open on it would hold back a shutdown still in progress.
        release_shut_ = true;
        line = "el servidor Firebird de " + target.host + " tiene " + target.path +
               " cerrada por mantenimiento: no se abre con el motor embebido y las llamadas "
               "que la usan fallan hasta que vuelva a abrirse. Motivo: " +
               reason;
    }
    wake_.notify_all();
    Log(kAviso, line);
    EnsureRecheck();
}

// What a look at `path` found. The file moves where the server opens it, or objects only
// to an engine while ours holds the file: its attachments are let go as at a move. False
// once the route of every file changed meanwhile (the server went, or came back).
bool LocalServer::Looked(const LocalServerSettings& settings, const std::string& path,
                         const std::optional<DbError>& reply, std::uint64_t route) {
    const Objection objection = reply ? ObjectionOf(*reply) : Objection::kNone;
    if (objection == Objection::kGone) {
        Lost();
        return false;
    }
    if (objection == Objection::kShut) {
        FoundShut(Local(settings, path), reply->what());
        return true;
    }
    std::string line;
    bool release = false;
    {
        std::lock_guard lock(mutex_);
        if (route != route_ || !through_server_) return false;
        const auto it = held_.find(path);
        if (it == held_.end()) return true;
        const bool ours = embedded_.contains(path);
        if (objection == Objection::kNone || (objection == Objection::kEngine && ours)) {
            // After another process's refusal, an interval: its move, due at the same
            // instant of the wall clock, comes meanwhile.
            contested_[path] =
                Clock::now() +
                (it->second.other ? std::min(settings_.recheck, settings_.drain_wait) : kSettle);
            held_.erase(it);
            if (ours) draining_.insert(path);
            release = ours;
            // Said once until the file is served: a move that did not get it served is
            // tried again later without a word.
            if (ours && moves_[path]++ == 0) {
                line = "el servidor Firebird de " + settings_.host + " abriría " + path +
                       ": se pasa a él y se sueltan las conexiones del motor embebido";
            }
        } else {
            Held& held = it->second;
            held.objection = objection;
            held.error = reply->Detached();
            held.stuck.clear();
            line = Objected(path, held);
            held.next_look = Clock::now() + NextLook(path);
        }
    }
    if (!line.empty()) Log(release ? kInfo : kAviso, line);
    if (release) Release();
    return true;
}

// Twice as long after each move that did not get the file served, up to a minute, and
// then until the next instant of the wall clock that is a whole number of such waits. Two
// services on one file, each kept embedded by the other's engine, therefore look at it, and
// let go of it, at the same moment, and the server can open it: drawn at random, their
// looks met within the interval a move keeps the file off the engine less and less often
// as the waits grew, and under load they could stay embedded for many minutes. The waits are
// the interval times a power of two, so the shorter of two waits ends at every end of the
// longer one.
std::chrono::milliseconds LocalServer::NextLook(const std::string& path) {
    using std::chrono::milliseconds;
    const auto longest = std::max(settings_.recheck, kLongestLook);
    auto wait = std::max(settings_.recheck, milliseconds(1));
    if (const auto moved = moves_.find(path); moved != moves_.end()) {
        for (int i = moved->second; i > 0 && wait * 2 <= longest; --i) wait *= 2;
    }
    const auto now = std::chrono::duration_cast<milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return wait - now % wait;
}

bool LocalServer::Contested(const std::string& path) {
    constexpr auto kRetry = std::chrono::milliseconds(100);
    Clock::time_point until;
    {
        std::lock_guard lock(mutex_);
        const auto it = contested_.find(path);
        if (it == contested_.end() || !through_server_) return false;
        until = it->second;
    }
    const auto now = Clock::now();
    if (now >= until) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetry, until - now));
    return true;
}

std::string LocalServer::Objected(const std::string& path, const Held& held) {
    const std::string server = "el servidor Firebird de " + settings_.host;
    std::string line;
    if (held.objection == Objection::kEngine && !held.stuck.empty()) {
        line = server + " no pudo abrir " + path +
               " mientras este servicio la tenía abierta con el motor embebido; se vuelve a "
               "intentar en cuanto la suelte. Motivo: ";
    } else if (held.objection == Objection::kNotFile) {
        line = server + " responde, pero no deja a este servicio abrir " + path +
               "; sigue con el motor embebido. Motivo: ";
    } else {
        line = server + " no puede abrir " + path + "; se abre con el motor embebido. Motivo: ";
    }
    line += held.error ? held.error->what() : "";
    std::set<std::string>& lines = logged_[path];
    if (lines.contains(line)) return {};
    if (lines.size() >= kLinesKept) lines.clear();
    lines.insert(line);
    return line;
}

void LocalServer::Release(bool shut) {
    const auto call = [this](const std::function<void()>& f) {
        if (!f) return;
        try {
            f();
        } catch (const std::exception& e) {
            Log(kError, e.what());
        }
    };
    std::lock_guard lock(listeners_mutex_);
    for (const auto& [id, subscriber] : listeners_) {
        call(shut && subscriber.shut ? subscriber.shut : subscriber.release);
    }
    for (const auto& [id, subscriber] : listeners_) call(subscriber.reopen);
}

void LocalServer::Lost() {
    std::string host;
    {
        std::lock_guard lock(mutex_);
        if (!through_server_ || settings_.access != LocalAccess::kAutomatic) return;
        through_server_ = false;
        Rerouted();
        host = settings_.host;
    }
    drained_.notify_all();
    Log(kAviso, "el servidor Firebird de " + host +
                    " no responde: se pasa al motor embebido hasta que vuelva a responder");
}

// The file goes embedded until a look moves it back. Of two refusals at once, one for
// the file and one that only met the other's fallback, the one for the file tells.
std::string LocalServer::Refused(const std::string& path, const DbError& error, Objection objection,
                                 bool held) {
    if (!through_server_) return {};
    const auto open = embedded_.find(path);
    const bool ours = held || open != embedded_.end();
    const auto [it, added] = held_.try_emplace(path);
    Held& refusal = it->second;
    if (added) refusal.next_look = Clock::now();  // at the look-up thread's next wake
    if (objection == Objection::kEngine && ours && !refusal.other) {
        // Ours: a look moves the file once what held it then is gone.
        if (open != embedded_.end()) refusal.stuck.insert(open->second.begin(), open->second.end());
        refusal.released = false;
        if (added) {
            refusal.objection = objection;
            refusal.error = error.Detached();
        }
        return {};
    }
    refusal.other |= objection == Objection::kEngine && !ours;
    // Another process kept a move from getting it served: the next move waits its turn.
    if (added && refusal.other && moves_.contains(path)) refusal.next_look += NextLook(path);
    refusal.stuck.clear();
    refusal.objection = objection;
    refusal.error = error.Detached();
    // Not about the file: only a look that meets it again says so.
    if (objection == Objection::kNotFile) return {};
    return Objected(path, refusal);
}

void LocalServer::Served(const std::string& path) {
    std::string line;
    {
        std::lock_guard lock(mutex_);
        moves_.erase(path);
        contested_.erase(path);
        if (logged_.erase(path) > 0) {
            line = "el servidor Firebird de " + settings_.host + " ya abre " + path;
        }
    }
    if (!line.empty()) Log(kInfo, line);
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
    return Route(path, open, true);
}

Attachment LocalServer::OpenNamed(const std::string& name, const std::string& user,
                                  const std::string& password, const Opener& open) {
    const auto colon = name.find(':');
    const Target target{name.substr(0, colon), name.substr(colon + 1), name, user, password, false};
    return Checked(target, [&] { return open(name, 0); });
}

Attachment LocalServer::Checked(const Target& target, const std::function<Attachment()>& attach) {
    std::optional<std::uint64_t> probe;
    ProbeEnd probe_end(*this, target.Key(), probe);
    if (ShutBeforeAttach(target, probe)) throw ShutDownError(target.shown);
    std::optional<Attachment> attachment;
    try {
        attachment.emplace(attach());
    } catch (const DbError& e) {
        if (ObjectionOf(e) != Objection::kShut) throw;
        FoundShut(target, e.what());
        throw ShutDownError(target.shown);
    }
    if (attachment->embedded()) return std::move(*attachment);  // the automatic fallback
    // An attach that the server held through a shutdown, and let in as its one
    // attachment once another call had found the file shut: let go at once.
    if (KnownShut(target)) {
        attachment.reset();
        throw ShutDownError(target.shown);
    }
    // Asked aside: an attachment that calls use would go on holding every table that was
    // in use as it asked, for as long as calls keep it.
    std::string shut;
    try {
        ConnectParams aside = attachment->params();
        aside.database = target.Key();
        if (const int mode = ShutdownModeAside(aside); mode != 0) {
            shut = "MON$SHUTDOWN_MODE = " + std::to_string(mode);
        }
    } catch (const DbError& e) {
        if (!IsShutDown(e)) throw;
        shut = e.what();  // a single-user shutdown let ours in, and no other
    }
    if (!shut.empty()) {
        attachment.reset();  // a single-user shutdown's one attachment is the product's
        FoundShut(target, shut);
        throw ShutDownError(target.shown);
    }
    probe_end.Online();
    {
        std::lock_guard lock(mutex_);
        served_.emplace(++last_ticket_, target);
        attachment->served_ = last_ticket_;
    }
    EnsureRecheck();  // for ProbePending
    return std::move(*attachment);
}

Attachment LocalServer::Route(const std::string& path, const Opener& open, bool may_retry) {
    std::string name;
    Target target;
    bool automatic = false;
    bool held = false;     // the process holds the file embedded as the server tries it
    bool tracked = false;  // a line or a move since it was last served
    {
        std::unique_lock lock(mutex_);
        target = Local(settings_, path);
        if (KnownShutLocked(target)) throw ShutDownError(path);
        if (through_server_ && draining_.contains(path)) {
            drained_.wait_for(lock, settings_.drain_wait,
                              [&] { return !through_server_ || !embedded_.contains(path); });
            draining_.erase(path);
        }
        const auto refused = held_.find(path);
        if (!through_server_ || refused != held_.end()) {
            std::optional<DbError> stopping;
            if (refused != held_.end() && refused->second.objection == Objection::kNotFile) {
                stopping = refused->second.error->Detached();
            }
            const bool retry = may_retry && refused != held_.end();
            const std::uint64_t ticket = Count(path);
            lock.unlock();
            if (stopping) ThrowIfHeaderShut(target, ticket);
            if (!retry) return OpenEmbedded(path, ticket, open, stopping);
            try {
                return OpenEmbedded(path, ticket, open, stopping);
            } catch (const DbError& e) {
                // Another engine holds the file the server refused: the server itself, as a
                // look finds that it now opens it (a file created since, say) or as another
                // process's move got it served. Through the server, then; where it still
                // refuses, the embedded engine is tried once more.
                if (!e.Has(kAlreadyOpened)) throw;
            }
            lock.lock();
            held_.erase(path);
            lock.unlock();
            return Route(path, open, false);
        }
        name = settings_.host + ":" + path;
        automatic = settings_.access == LocalAccess::kAutomatic;
        held = embedded_.contains(path);
        tracked = moves_.contains(path) || logged_.contains(path);
    }
    Attachment attachment = Checked(target, [&]() -> Attachment {
        for (;;) {
            try {
                return open(name, 0);
            } catch (const DbError& e) {
                const Objection objection = ObjectionOf(e);
                if (!automatic || objection == Objection::kShut) throw;
                if (objection == Objection::kEngine && !held && Contested(path)) continue;
                if (objection == Objection::kGone) Lost();
                std::string line;
                std::uint64_t ticket = 0;
                {
                    std::lock_guard lock(mutex_);
                    // Before this fallback counts: what held the file already may have
                    // caused it.
                    if (objection != Objection::kGone) line = Refused(path, e, objection, held);
                    ticket = Count(path);
                }
                if (!line.empty()) Log(kAviso, line);
                if (objection == Objection::kNotFile) ThrowIfHeaderShut(target, ticket);
                const bool stopping =
                    objection == Objection::kGone || objection == Objection::kNotFile;
                return OpenEmbedded(path, ticket, open, stopping ? std::optional(e) : std::nullopt);
            }
        }
    });
    if (tracked && !attachment.embedded()) Served(path);
    return attachment;
}

// A server that refuses our attach for a reason that is not the file ("connection
// shutdown": it ends our attachments, as a forced shutdown does, or is stopping) may be
// letting go of a file that a shutdown has just shut: the embedded engine, which the server
// no longer keeps out once it closes the file, would then take the one attachment a
// single-user shutdown leaves.
void LocalServer::ThrowIfHeaderShut(const Target& target, std::uint64_t ticket) {
    bool shut = false;
    try {
        shut = HeaderSaysShutDown(target.host, target.user, target.password, target.path);
    } catch (const DbError&) {
        // A server that does not answer: the embedded engine is the way.
    }
    if (!shut) return;
    EmbeddedClosed(target.path, ticket);
    FoundShut(target, "la cabecera de la base de datos indica un cierre por mantenimiento");
    throw ShutDownError(target.path);
}

// Counted before it exists, so that a move meanwhile waits for it too.
std::uint64_t LocalServer::Count(const std::string& path) {
    embedded_[path].insert(++last_ticket_);
    return last_ticket_;
}

Attachment LocalServer::OpenEmbedded(const std::string& path, std::uint64_t ticket,
                                     const Opener& open, const std::optional<DbError>& stopping) {
    try {
        return open(path, ticket);
    } catch (const DbError& e) {
        EmbeddedClosed(path, ticket);
        // A server that is stopping still holds the file: what happened is its own error.
        if (stopping && e.Has(kAlreadyOpened)) throw *stopping;
        throw;  // the embedded engine cannot open the file either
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

void LocalServer::ServedClosed(std::uint64_t ticket) noexcept {
    std::lock_guard lock(mutex_);
    served_.erase(ticket);
}

LocalServer::Handle LocalServer::OnMove(std::function<void()> release,
                                        std::function<void()> reopen,
                                        std::function<void()> shut) {
    std::lock_guard lock(listeners_mutex_);
    const std::uint64_t id = ++next_id_;
    listeners_.emplace(id, Subscriber{std::move(release), std::move(reopen), std::move(shut)});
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
