#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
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
// taken, a call waits in its address's queue, in the order its calls came; a worker that
// comes free goes to the group whose turn came longest ago, then to its address whose turn
// came longest ago. A call that waits `wait` or longer is answered busy instead of waiting
// on. One more worker for every eight runs no call at all: it answers handshakes and reads
// requests while every other worker is in a call.
//
// Thread-safe.
class CallShare {
  private:
    struct Unit;

  public:
    using Clock = std::chrono::steady_clock;
    // A call that waits for a worker: run(true) once it has one (it then counts as running
    // until its Leave), run(false) once it has waited too long and is answered busy.
    using Call = std::function<void(bool run)>;

    // The workers of a server set to run `calls` threads of calls.
    struct Workers {
        std::size_t calls = 0;   // shared by every client
        std::size_t kept = 0;    // for a group that comes while another holds its part
        std::size_t proven = 0;  // for calls of proven sessions alone
        std::size_t io = 0;      // never in a call: handshakes, requests, answers
        std::size_t total() const { return calls + kept + proven + io; }
    };
    // One of each kind for each eight set to run calls, two of those for proven sessions.
    static Workers For(std::size_t calls);

    // Where a call counts: given by Enter, handed back to Leave when the call ends.
    class Ticket {
      public:
        Ticket() = default;

      private:
        friend class CallShare;
        explicit Ticket(Unit* unit) : unit_(unit) {}
        Unit* unit_ = nullptr;
    };

    explicit CallShare(std::size_t calls, Clock::duration wait = std::chrono::seconds(5));
    CallShare(const CallShare&) = delete;
    CallShare& operator=(const CallShare&) = delete;

    struct Entered {
        Ticket ticket;
        bool now = false;  // it may run now; else what `waiting` made is kept here
        // It is the first call to wait since none did: from now on the caller looks for
        // calls that have waited too long (Expire) until Expire says none waits.
        bool watch = false;
    };
    // A call of a session of `proven` or not, from the client address `ip`, about to run.
    // `waiting` is called (only) when it must wait, to make what is kept for it.
    Entered Enter(std::string_view ip, bool proven, const std::function<Call(Ticket)>& waiting,
                  Clock::time_point now = Clock::now());
    // A call that entered, or came back from waiting with run(true), has ended: the waiting
    // calls that may start now, each counted as running.
    std::vector<Call> Leave(Ticket ticket);

    struct Expired {
        std::vector<Call> busy;   // waited `wait` or longer: each to be answered busy
        std::vector<Call> start;  // may start now, the others' places freed
        bool waiting = false;     // calls still wait: look again later
    };
    Expired Expire(Clock::time_point now = Clock::now());

    // The threads the server runs, all kinds included.
    std::size_t workers() const { return workers_.total(); }
    Clock::duration wait() const { return wait_; }

  private:
    struct Group;
    struct Class;
    struct Waiting {
        Call call;
        Clock::time_point since;
    };
    struct Unit {
        Group* group = nullptr;
        std::size_t running = 0;
        std::list<Waiting> waiting;
        bool active = false;  // calls running or waiting
        bool queued = false;  // in its group's turn
    };
    struct Group {
        Class* cls = nullptr;
        std::size_t running = 0;
        std::size_t active = 0;  // its active addresses
        std::unordered_map<std::string, Unit> units;
        std::list<Unit*> turn;  // its addresses with calls waiting, the longest unserved first
        bool queued = false;    // in its class's turn
    };
    struct Class {
        std::size_t cap = 0;    // its calls running at once at most
        std::size_t share = 0;  // the workers its groups split
        std::size_t running = 0;
        std::size_t active = 0;  // its active groups
        std::unordered_map<std::string, Group> groups;
        std::list<Group*> turn;  // its groups with calls waiting, the longest unserved first
    };

    // All with mu_ held.
    std::size_t GroupShare(const Class& c) const;
    std::size_t UnitShare(const Group& g) const;
    bool Free(const Class& c) const;
    void Start(Unit& u);
    void Activate(Unit& u);
    void Rest(Unit& u);  // inactive once nothing of it runs or waits
    void Queue(Unit& u);
    // Starts what waits and may run now, the proven first.
    void Release(std::vector<Call>& start);
    void Release(Class& c, std::vector<Call>& start);
    bool StartOne(Group& g, std::vector<Call>& start);
    // Forgets the addresses without calls once enough of them are kept.
    void Sweep();

    const Workers workers_;
    const std::size_t slots_;  // calls running at once at most, of every class
    const Clock::duration wait_;
    mutable std::mutex mu_;
    std::size_t running_ = 0;  // guarded by mu_
    Class proven_;             // guarded by mu_
    Class unproven_;           // guarded by mu_
    // Inactive addresses kept (so that the next call of one costs no allocation).
    std::size_t idle_ = 0;  // guarded by mu_
    bool watched_ = false;  // guarded by mu_: someone looks for calls that waited too long
};

}  // namespace vivi::http
