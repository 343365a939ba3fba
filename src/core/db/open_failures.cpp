/*
 * Remembers each database name's last opening failure behind one mutex. Admit runs before every
 * attach and either throws the remembered error or hands back a Turn holding the route and, once
 * the time is up, a probe number. Opened erases the name on success. Failed keeps, refreshes or
 * drops the entry by error kind, route and whether the call was the current probe.
 */
#include "core/db/open_failures.h"

#include "core/db/attachment.h"
#include "core/db/call_watch.h"
#include "core/db/error_pasajero.h"
#include "core/db/local_server.h"

namespace vivi::db {

OpenFailures& OpenFailures::Process() {
    static OpenFailures process;
    return process;
}

// Gives 0 for a name that is no plain path, so its route never changes; otherwise 2 or 1 by
// whether LocalServer goes through the server, so a failure met on the other route is dropped.
int OpenFailures::Route(const std::string& name) {
    if (!IsPlainPath(name)) return 0;
    return LocalServer::Process().ThroughServer() ? 2 : 1;
}

OpenFailures::Turn OpenFailures::Admit(const std::string& name) {
    const int route = Route(name);  // outside the lock: LocalServer has its own
    std::lock_guard lock(mutex_);
    const auto it = failures_.find(name);
    if (it == failures_.end()) return {route, 0};
    Failure& failure = it->second;
    if (failure.route != route) {
        failures_.erase(it);
        return {route, 0};
    }
    // A nonzero probe means another call is already retrying, so this one fails at once instead of
    // waiting, as it also does before the time runs out.
    if (failure.probe != 0 || Clock::now() < failure.until) {
        CallWatch::Failed(failure.error);
        throw failure.error.Detached();
    }
    // probes_ only grows, so Failed can tell whether the call ending is the current probe.
    failure.probe = ++probes_;
    return {route, failure.probe};
}

void OpenFailures::Opened(const std::string& name) {
    std::lock_guard lock(mutex_);
    failures_.erase(name);
}

void OpenFailures::Failed(const std::string& name, const DbError* error, const Turn& turn) {
    const bool kept = error && ErrorDeApertura(*error) && Route(name) == turn.route;
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    auto it = failures_.find(name);
    const bool probing = it != failures_.end() && turn.probe != 0 && it->second.probe == turn.probe;
    if (!kept) {
        if (!probing) return;
        // The probe learnt nothing of the kind (an exception of ours): the next call probes.
        if (!error) {
            it->second.probe = 0;
            return;
        }
        failures_.erase(it);  // it reached the database: opening it is no longer the matter
        return;
    }
    if (it == failures_.end()) {
        Prune(now);
        it = failures_.emplace(name, Failure{error->Detached(), now + memory_, turn.route}).first;
        return;
    }
    Failure& failure = it->second;
    failure.error = error->Detached();
    failure.until = now + memory_;
    failure.route = turn.route;
    if (probing) failure.probe = 0;
}

void OpenFailures::Prune(Clock::time_point now) {
    if (failures_.size() < kNames) return;
    std::erase_if(failures_, [&](const auto& entry) {
        const Failure& failure = entry.second;
        // Entries whose probe is running, or which expired under a minute ago, stay.
        return failure.probe == 0 && now - failure.until > std::chrono::minutes(1);
    });
}

}  // namespace vivi::db
