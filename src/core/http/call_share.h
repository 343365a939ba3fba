#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vivi::http {

// The server's workers, shared among the client addresses whose calls run on them, so that
// one address with many connections cannot take them all: a call holds its worker until it
// ends, however little of the processor it uses (a long read of the database mostly waits),
// and a client whose request finds no free worker is not even read.
//
// An address may have its share of calls running at once; its further calls wait in a
// queue of its own, in the order they came, and start as its calls end. Alone, an address
// has every worker but those kept for reading the requests of the others: an address that
// then comes always finds one, and from then on the workers not kept are split evenly
// among the addresses with calls running or waiting (never fewer than one each). The
// server runs its kept workers beside the threads it is set to run calls on, so a booking
// engine calling from one address on many connections runs as many calls at once as
// those threads while it is alone (the kept ones read and answer its requests too); it
// gives way only while others have calls.
//
// Thread-safe.
class CallShare {
  public:
    using Call = std::function<void()>;

    // `workers` run calls; an address alone may have all but `kept` of them.
    CallShare(std::size_t workers, std::size_t kept);
    // One worker in eight kept.
    explicit CallShare(std::size_t workers);

    // The workers kept beside `calls` threads that run calls: one for each eight.
    static std::size_t Kept(std::size_t calls) { return (std::max<std::size_t>(calls, 1) + 7) / 8; }
    CallShare(const CallShare&) = delete;
    CallShare& operator=(const CallShare&) = delete;

    // A call of `address` about to run: true when it may run now (it then counts until its
    // Leave); false when it waits: what `waiting` makes (only then) is kept here, to come
    // back from a later Leave.
    bool Enter(const std::string& ip, const std::function<Call()>& waiting);
    // A call of `address` that entered or came back has ended: the waiting calls that may
    // start now (of any address, since the shares may have grown), each counted as running.
    std::vector<Call> Leave(const std::string& ip);

    // The calls of an address that may run at once while `active` addresses have calls.
    std::size_t Share(std::size_t active) const;
    // The workers shared, those kept included.
    std::size_t workers() const { return workers_; }

  private:
    struct Address {
        std::size_t running = 0;
        std::deque<Call> waiting;
    };
    // Starts the waiting calls of the address that its share now lets run (with mu_ held).
    void Release(const std::string& address, Address& a, std::vector<Call>& start);

    const std::size_t workers_;
    const std::size_t kept_;  // workers that one address alone leaves to the others
    mutable std::mutex mu_;
    // The addresses with calls running or waiting, and those of them with calls waiting.
    std::unordered_map<std::string, Address> addresses_;  // guarded by mu_
    std::unordered_set<std::string> queued_;              // guarded by mu_
};

}  // namespace vivi::http
