#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vivi::http {

// The server's workers, shared among the clients whose calls run on them, so that no client
// can take them all: a call holds its worker until it ends, however little of the
// processor it uses (a long read of the database mostly waits), and a worker holding a call
// reads no request and answers no handshake.
//
// Who shares:
// - Calls of sessions that have proven who opened them (the client credential, a user's
//   login) and calls of sessions that have not are two classes. The proven go first: some
//   workers run only their calls, a worker that comes free goes to a waiting proven call
//   before any other, and the calls of the unproven never hold more than the workers that
//   they share.
// - Within a class, the workers are split among groups of addresses, and a group's part
//   among its addresses: an IPv4 address is a group of its own, an IPv6 /64 (the unit of
//   every per-address rule, see ClaveDireccion) is one address of its /48 (GrupoDireccion).
//   So a host that holds a /48 counts as one group however many of its /64s call at once,
//   and each of its /64s still gets its turn.
//
// A group alone may run as many calls at once as the workers set to run calls; the kept
// ones beside them let a group that comes meanwhile find one at once. While several groups
// have calls, each may run an even part of the workers set to run calls (never fewer than
// one), and each of its addresses an even part of that. Past it, or when every worker is
// taken, a call waits in its address's queue, in the order its calls came. A worker that
// comes free goes to the waiting group that has had the least worker time (the time its
// calls held workers) since it began calling, and within it to such an address: a client
// that calls now and then goes before groups that keep their workers busy, however many
// they are, and those take turns as their calls end. What is away banks no time: a group
// or address that begins calling again (or is first seen) counts as having had as much as
// the least of those calling. A call that waits `wait` or longer is answered busy instead
// of waiting on.
//
// What one slow call may hold: calls are not pre-empted, so slow calls from as many groups
// as there are workers set to run calls take them all for as long as they run. The kept
// workers beside them go only to a group that has no call running and has run no call of
// `kLong` or more within the last `kRemember`:
// - first to one that has had a call answered within `kQuick` in that time (a client of
//   short calls, such as a booking engine searching free rooms), which may take any of
//   them;
// - then to any other (one that has not called lately, or that comes for the first time),
//   which may take one only while another stays free for the first kind, and only for a
//   call that may be cut short (`may_cut`: one that only reads).
// A call that may be cut short and runs on a kept worker gets a time limit of `kLong`
// (Ticket::cut, Ticket::until): past it, its requests to the database fail and it is
// answered busy. So slow calls from any number of groups hold the workers set and, in
// turn, one kept worker for `kLong` at most each, and a client of short calls finds the
// other at once.
//
// Where calls run: the workers set to run calls are threads that also read requests (a
// call runs on the thread that read it, with no hand-over); beside them run one more such
// thread for each eight, which never runs a call (it answers handshakes and reads requests
// while every other is in a call), and the threads kept for newcomers and for proven
// sessions, which run only calls and only while the others are all in one (idle otherwise,
// they cost a lone client nothing).
//
// Thread-safe.
class CallShare {
  private:
    struct Unit;

  public:
    using Clock = std::chrono::steady_clock;
    class Ticket;
    // A call that waits for a worker: called with its ticket once it has one (it then
    // counts as running until its Leave), with none once it has waited too long and is
    // answered busy.
    using Call = std::function<void(std::optional<Ticket>)>;

    // The workers of a server set to run `calls` threads of calls.
    struct Workers {
        std::size_t calls = 0;   // shared by every client, reading requests too
        std::size_t io = 0;      // reading requests, never in a call
        std::size_t kept = 0;    // beside: for a group that has no call running (see above)
        std::size_t proven = 0;  // beside: for calls of proven sessions alone
        std::size_t readers() const { return calls + io; }
        std::size_t beside() const { return kept + proven; }
    };
    // One reading and one kept for a group that has no call running for each eight set to
    // run calls, two of those kept and two for proven sessions.
    static Workers For(std::size_t calls);

    // Where a call counts and runs: given when it may start, handed back to Leave when it
    // ends.
    class Ticket {
      public:
        Ticket() = default;
        // It runs on a thread beside the readers (else on the reader that has it).
        bool beside() const { return beside_; }
        // It runs on a kept worker with a time limit: it is cut short at `until`.
        bool cut() const { return cut_; }
        Clock::time_point until() const { return until_; }

      private:
        friend class CallShare;
        Unit* unit_ = nullptr;
        bool beside_ = false;
        bool kept_ = false;
        bool cut_ = false;
        Clock::time_point since_{};
        Clock::time_point until_{};
    };
    // A call that has held its worker this long is slow: its group has no kept worker for
    // `kRemember`, and a call on a kept worker with a time limit is cut short at it.
    static constexpr Clock::duration kLong = std::chrono::seconds(2);
    // A call answered within this long makes its group a client of short calls for
    // `kRemember` (one between the two makes it neither).
    static constexpr Clock::duration kQuick = std::chrono::milliseconds(500);
    static constexpr Clock::duration kRemember = std::chrono::minutes(1);
    // A call that waited and may start now.
    struct Started {
        Call call;
        Ticket ticket;
    };

    explicit CallShare(std::size_t calls, Clock::duration wait = std::chrono::seconds(5));
    CallShare(const CallShare&) = delete;
    CallShare& operator=(const CallShare&) = delete;

    struct Entered {
        std::optional<Ticket> ticket;  // it may run now; else what `waiting` made is kept here
        // It is the first call to wait since none did: from now on the caller looks for
        // calls that have waited too long (Expire) until Expire says none waits.
        bool watch = false;
    };
    // A call of a session of `proven` or not, from the client address `ip`, about to run;
    // `may_cut`: it may be cut short (it only reads). `waiting` is called (only) when it
    // must wait, to make what is kept for it.
    Entered Enter(std::string_view ip, bool proven, bool may_cut,
                  const std::function<Call()>& waiting, Clock::time_point now = Clock::now());
    // A call that had its ticket has ended: the waiting calls that may start now, each
    // counted as running.
    std::vector<Started> Leave(Ticket ticket, Clock::time_point now = Clock::now());

    struct Expired {
        std::vector<Call> busy;      // waited `wait` or longer: each to be answered busy
        std::vector<Started> start;  // may start now, the others' places freed
        bool waiting = false;        // calls still wait: look again later
    };
    Expired Expire(Clock::time_point now = Clock::now());

    const Workers& workers() const { return workers_; }
    Clock::duration wait() const { return wait_; }

  private:
    // The members of a class (its groups) or of a group (its addresses) that have calls
    // running or waiting, the one that has had the least worker time first.
    template <class T>
    class Fair {
      public:
        struct Place {
            std::int64_t used;  // microseconds of worker time
            std::uint64_t order;
            T* member;
            bool operator<(const Place& o) const {
                return used != o.used ? used < o.used : order < o.order;
            }
        };
        using Set = std::set<Place>;
        // What each member keeps of its place (its node kept while away, so that coming
        // back costs no allocation).
        struct Member {
            std::int64_t used = 0;
            Clock::time_point since{};  // `used` counts the time its calls held workers until then
            std::size_t running = 0;
            typename Set::iterator place;
            typename Set::node_type away;
        };

        // Begins calling, with no less time than the least of those calling.
        void Join(T& x, Clock::time_point now);
        void Part(T& x);
        // Before its running calls change: the time they held their workers counts.
        void Count(T& x, Clock::time_point now);
        typename Set::const_iterator begin() const { return set_.begin(); }
        typename Set::const_iterator end() const { return set_.end(); }
        std::size_t size() const { return set_.size(); }

      private:
        Set set_;
        std::uint64_t order_ = 0;
        std::int64_t floor_ = 0;  // the least time of those calling when the last parted
    };

    struct Group;
    struct Class;
    struct Waiting {
        Call call;
        Clock::time_point since;
        bool may_cut;
    };
    struct Unit : Fair<Unit>::Member {
        Group* group = nullptr;
        std::list<Waiting> waiting;
        bool active = false;  // calls running or waiting
    };
    struct Group : Fair<Group>::Member {
        Class* cls = nullptr;
        std::size_t waiting = 0;  // its calls waiting
        Clock::time_point slow_until{};        // it ran a slow call: no kept worker until then
        std::optional<Clock::time_point> quick;  // its last call answered within kQuick
        std::unordered_map<std::string, Unit> units;
        Fair<Unit> turn;  // its active addresses
    };
    struct Class {
        std::size_t cap = 0;    // its calls running at once at most, on workers not kept
        std::size_t share = 0;  // the workers its groups split
        std::size_t kept = 0;   // the kept workers its groups may take besides
        std::size_t running = 0;
        std::size_t on_kept = 0;  // of them, those on kept workers
        std::unordered_map<std::string, Group> groups;
        Fair<Group> turn;  // its active groups
    };

    // All with mu_ held.
    std::size_t GroupShare(const Class& c) const;
    std::size_t UnitShare(const Group& g) const;
    bool Free(const Class& c) const;
    // Whether a call of the group may take a kept worker now: none, any, or one with a time
    // limit.
    enum class Kept { kNone, kQuick, kCut };
    Kept KeptFor(const Group& g, bool may_cut, Clock::time_point now) const;
    bool Quick(const Group& g, Clock::time_point now) const;
    Ticket Start(Unit& u, Kept kept, Clock::time_point now);
    void Activate(Unit& u, Clock::time_point now);
    void Rest(Unit& u);  // inactive once nothing of it runs or waits
    // Starts what waits and may run now, the proven first.
    void Release(std::vector<Started>& start, Clock::time_point now);
    void Release(Class& c, std::vector<Started>& start, Clock::time_point now);
    void ReleaseKept(Class& c, std::vector<Started>& start, Clock::time_point now);
    bool StartOne(Group& g, std::vector<Started>& start, Clock::time_point now,
                  Kept kept = Kept::kNone);
    // Forgets the addresses without calls once enough of them are kept (and the groups but
    // for the clients of short calls, while there are few).
    void Sweep(Clock::time_point now);

    const Workers workers_;
    const std::size_t slots_;  // calls running at once at most, of every class
    const Clock::duration wait_;
    mutable std::mutex mu_;
    std::size_t running_ = 0;  // guarded by mu_
    std::size_t reading_ = 0;  // guarded by mu_: of them, those on readers
    std::size_t waiting_ = 0;  // guarded by mu_
    Class proven_;             // guarded by mu_
    Class unproven_;           // guarded by mu_
    // Inactive addresses kept (so that the next call of one costs no allocation).
    std::size_t idle_ = 0;  // guarded by mu_
    bool watched_ = false;  // guarded by mu_: someone looks for calls that waited too long
};

}  // namespace vivi::http
