#pragma once

#include <array>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace vivi::http {

// What an open connection is doing, as far as making room for another goes.
enum class Activity {
    kClosing,    // its last answer written or its client gone: the first to make room
    kWaiting,    // for its client: nothing sent yet, handshake done, or between requests
    kReceiving,  // a request on its way: its line, headers or body still arriving
    kQueued,     // its request read whole, its call waiting for its turn (not begun)
    kStalled,    // its answer going out, but waiting for its client to take what was sent
    kHandshake,  // in the middle of its TLS handshake
    kBusy,  // its call running, or its answer going out to a client that takes it: never
            // closed to make room
};

// Keeps the open connections within a cap on all of them and a share of it for each client
// address (0: none), and says which connection to close so that a new one fits.
//
// One client holding every connection the cap allows must not keep the others out, so a
// connection that is not busy is closed to make room: one already closing first, then the
// one whose client has been silent longest, whether it waits for a request, is in the
// middle of receiving one, waits for its call's turn, or does not take its answer. A client
// that trickles its request a byte at a time, or never reads what it asked for, then holds
// no more than one that sends nothing, while a request that arrives at the pace of the
// network, or a connection that has just finished its handshake, is hardly ever the
// slowest. A handshake under way goes only once none of those is left: it is a client in
// the middle of speaking, and connections that say nothing (or say nothing after their
// handshakes) must not close it before it ends. Only a call that has begun holds its
// connection, until its answer is written, and only while its client takes that answer as
// fast as it goes.
// A share keeps one address from holding the whole cap; at its share, an address makes
// room among its own connections only. An address is counted by its ClaveDireccion (an
// IPv6 host by its /64).
//
// Every step is a hash look-up and constant-time list moves. Not thread-safe.
class ConnectionCap {
  public:
    using Key = const void*;

    ConnectionCap(std::size_t total, std::size_t per_address);

    struct Admission {
        bool admitted = false;
        Key closed = nullptr;  // the connection to close to make room for it, if any
        // The address (as counted) of the connection that goes: the one closed, or the
        // newcomer refused; empty when none goes.
        std::string cut;
    };
    // A new connection from `address`, waiting; refused when every connection that would
    // have to make room is busy. The one closed is no longer counted. Without `own_share`
    // (a trusted proxy's, carrying many clients) it is held to the cap alone.
    Admission Admit(Key key, const std::string& address, bool own_share = true);
    // False when the key is not open (closed to make room, or never admitted). Every call
    // counts as a sign of life, the same activity again included (a request that made
    // progress): the connection goes behind the others that make room in the same turn.
    bool Set(Key key, Activity activity);
    void Remove(Key key);
    std::size_t size() const { return entries_.size(); }

  private:
    using Queue = std::list<Key>;  // in the order of their last change, the oldest first
    // Closing; waiting, receiving, queued or stalled; handshake; busy: the order in which
    // they make room.
    struct Queues {
        std::array<Queue, 4> by_turn;
        std::size_t size() const;
        Key Oldest() const;  // the one to close to make room; nullptr if every one is busy
    };
    using Addresses = std::unordered_map<std::string, Queues>;
    struct Entry {
        Activity activity;
        Addresses::value_type* address;
        Queue::iterator in_all;
        Queue::iterator in_address;
    };

    const std::size_t total_;
    const std::size_t per_address_;
    std::unordered_map<Key, Entry> entries_;
    Queues all_;
    Addresses addresses_;
};

}  // namespace vivi::http
