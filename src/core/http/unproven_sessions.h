#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/http/session_queue.h"

namespace vivi::http {

// Sessions that have proven nothing, by group of client addresses (GrupoDireccion of their
// ClaveDireccion: an IPv4 address alone, an IPv6 /64 with the rest of its /48, the grouping
// the workers are shared by). A full part of the table takes a newcomer's room from the
// group that holds the most of them, busy or idle, so that a client flooding the service
// with sessions displaces its own first however it keeps them, from one address or from
// many of one /48. Among groups that hold as many, the one that opened more within its
// minute gives way first (a device opens one session, a flood many), then the one whose
// minute began last (a flood that has just begun, not a device that was there before it).
// Within the group, the sessions of the user (HTTP Basic) that holds the most of them give
// way first, and of users that hold as many the one that added a session last, so that a
// booking engine opening a session per call behind a router pushes out its own and not
// the staff device's beside it, whatever other groups hold; among them, GivesWayFirst
// orders the sessions.
//
// It also counts each group's new sessions in windows of one minute from its first
// session in the window, and may cap them. Each step takes logarithmic time in the
// sessions and groups it holds. Not guarded: the session table's lock covers it.
class UnprovenSessions {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kWindow = std::chrono::minutes(1);
    // Groups remembered while they hold no session (for their count of new sessions) at
    // most; beyond, the one whose window began first is forgotten. Those that hold
    // sessions are bounded by the table.
    static constexpr std::size_t kMaxIdleAddresses = 4096;

    // max_new_per_minute: new sessions that one address may open per minute; 0 for no limit.
    explicit UnprovenSessions(std::size_t max_new_per_minute);
    UnprovenSessions(const UnprovenSessions&) = delete;
    UnprovenSessions& operator=(const UnprovenSessions&) = delete;

    // Counts a new session from `ip` at `now`; false (and not counted) when its group has
    // opened as many as it may within its window.
    bool TakeNew(const std::string& ip, Clock::time_point now);
    // Whether TakeNew would count it now; counts nothing.
    bool MayTakeNew(const std::string& ip, Clock::time_point now) const;
    // A session from `ip` has proven itself (a login): it no longer counts among its
    // group's new sessions.
    void Uncount(const std::string& ip);
    void Add(QueuedSession& s, const std::string& ip, const std::string& user);
    void Remove(QueuedSession& s);
    // The sessions, of the user that holds the most of them, of the group that gives way
    // first, the first to give up first; nullptr when none is held. A session's use
    // orders it among its user's only (SessionGroup::Update), never its user or its group
    // among the others.
    const SessionGroup* First(Clock::time_point now);
    // The same within `ip`'s group; nullptr when it holds none.
    const SessionGroup* FirstOf(const std::string& ip) const;
    // The sessions that `ip`'s group holds.
    std::size_t Held(const std::string& ip) const;

    std::size_t size() const { return size_; }
    // Groups remembered, those holding sessions and those only counted.
    std::size_t addresses() const { return addresses_.size(); }

  private:
    struct Address;
    // One user's sessions in a group.
    struct User : SessionGroup {
        Address* address = nullptr;
        const std::string* name = nullptr;  // its key
        std::uint64_t last_added = 0;      // when it added its last session, in adds
    };
    struct MostFirst {
        bool operator()(const User* a, const User* b) const;
    };
    struct Address {
        const std::string* key = nullptr;  // its group
        std::size_t held = 0;
        std::unordered_map<std::string, User> users;  // those holding sessions
        std::set<User*, MostFirst> order;
        std::size_t opened = 0;  // new sessions within the window
        Clock::time_point window_start;
    };
    // Of two groups holding sessions, the one to give a session up first.
    struct GivesWayFirst {
        bool operator()(const Address* a, const Address* b) const;
    };
    using IdleKey = std::pair<Clock::time_point, Address*>;

    Address& Find(const std::string& ip);
    // Takes the address out of the order it is kept in (which depends on what changes
    // next) and puts it back.
    void Unlist(Address& a);
    void List(Address& a);
    void Forget(Address& a);
    void ForgetEnded(Clock::time_point now);
    // The group has opened as many as it may within a window that has not run out.
    bool Full(const Address& a, Clock::time_point now) const;

    const std::size_t max_new_per_minute_;
    std::unordered_map<std::string, Address> addresses_;
    std::set<Address*, GivesWayFirst> holding_;  // addresses that hold sessions
    std::set<IdleKey> idle_;                     // the others, by the start of their window
    std::size_t size_ = 0;
    std::uint64_t adds_ = 0;
};

}  // namespace vivi::http
