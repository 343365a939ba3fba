#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/db/error.h"

namespace vivi::db {

// Databases that could not be opened (ErrorDeApertura: the file missing or unavailable,
// its server unreachable or not answering), remembered for `memory`, so that a database
// that does not open costs one attach every few seconds however many calls ask for it.
// A server that does not answer holds each attach for the whole connect timeout: without
// this, every call on such a database held a worker that long.
// - While a failure is remembered, every attach of that database name fails at once with
//   that same failure.
// - Once its time is up, one call at a time tries the database again (the probe); the
//   others go on failing at once with the remembered failure meanwhile, never waiting for
//   it. A probe that opens the database forgets the failure, so the next calls attach as
//   usual; one that fails so again keeps it for another `memory`.
// - Any attach of the name that succeeds, and any creation of it, forgets the failure; a
//   failure of any other kind (our login refused, a maintenance shutdown) is not kept.
// - A plain path's failure holds only while LocalServer sends plain paths the same way
//   (through the server, or embedded) as when it failed: a server that starts or stops
//   answering may open it at once. A failure met while that changed is not kept.
// Names are the ConnectParams' database as given. Safe from every thread.
class OpenFailures {
  public:
    static constexpr std::chrono::milliseconds kMemory{3000};

    // The one every Attachment::Attach goes through.
    static OpenFailures& Process();

    explicit OpenFailures(std::chrono::milliseconds memory = kMemory) : memory_(memory) {}
    OpenFailures(const OpenFailures&) = delete;
    OpenFailures& operator=(const OpenFailures&) = delete;

    // Opens `name` with `open()`, unless its failure is remembered (then throws it: a copy
    // of the DbError that `open` threw).
    template <typename Open>
    auto Attach(const std::string& name, Open&& open) -> decltype(open()) {
        const Turn turn = Admit(name);
        try {
            auto opened = open();
            Opened(name);
            return opened;
        } catch (const DbError& e) {
            Failed(name, &e, turn);
            throw;
        } catch (...) {
            Failed(name, nullptr, turn);
            throw;
        }
    }

    // `name` opened, or was created: whatever was remembered of it goes.
    void Opened(const std::string& name);

  private:
    using Clock = std::chrono::steady_clock;

    // How plain paths are reached now (a name with a host part: always the same).
    static int Route(const std::string& name);

    struct Turn {
        int route = 0;
        std::uint64_t probe = 0;  // this call is the probe of a remembered failure
    };
    struct Failure {
        DbError error;
        Clock::time_point until;  // answered at once until then
        int route = 0;
        std::uint64_t probe = 0;  // the probe running, 0 when none
    };

    // Throws the remembered failure, or lets the call attach (as the probe, when one is due).
    Turn Admit(const std::string& name);
    // error: nullptr when the attach ended by something else than a DbError.
    void Failed(const std::string& name, const DbError* error, const Turn& turn);
    void Prune(Clock::time_point now);  // mutex_ held

    // Past this many names, those not met for a while are dropped as a failure is added.
    static constexpr std::size_t kNames = 64;

    const std::chrono::milliseconds memory_;
    std::mutex mutex_;
    std::map<std::string, Failure> failures_;
    std::uint64_t probes_ = 0;
};

}  // namespace vivi::db
