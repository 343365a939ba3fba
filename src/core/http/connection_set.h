#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/http/connection_cap.h"

namespace vivi::http {

class Connection;

// The open connections of a running server: which may come in, which make room for them,
// and which to close when the server stops. Connections live on several threads; each
// reports its own activity.
class ConnectionSet {
  public:
    // The address (as the cap counts it) of a connection closed for the cap: to make room,
    // or a newcomer for which none could be made. Runs on the thread that took the
    // newcomer in, outside the set's lock.
    using OnCut = std::function<void(std::string address)>;

    // At most `total` connections, and `per_address` from one client address (0: no cap).
    explicit ConnectionSet(std::size_t total = 0, std::size_t per_address = 0,
                           OnCut on_cut = nullptr);

    // Takes in a new connection, closing the one that must make room for it (on that
    // connection's own executor). False when it is refused, or the server is stopping: it
    // must close at once. Without `own_share`, see ConnectionCap::Admit.
    bool Add(const std::shared_ptr<Connection>& c, const std::string& address,
             bool own_share = true);
    // Counts an open connection under another address from now on (the client that a
    // PROXY header named), within that address's share as a new one; false as Add.
    bool Move(const Connection* c, const std::string& address);
    // False when the connection has been closed to make room: it must not go on.
    bool Set(const Connection* c, Activity activity);
    void Remove(const Connection* c);
    // Stops accepting new connections and closes the open ones; returns how many.
    std::size_t CloseAll();
    // For a stop: stops accepting new connections; the open ones close once the calls
    // they run have answered (Connection::CloseAfterCall).
    void CloseAfterCalls();
    // Waits until every connection has gone; false when the limit passed first.
    bool WaitClosed(std::chrono::milliseconds limit);

  private:
    // What taking in a connection did: the connection closed to make room for it, and the
    // address of the one that went (see ConnectionCap::Admission).
    struct Taken {
        bool admitted = false;
        std::shared_ptr<Connection> closed;
        std::string cut;
    };
    // With mu_ held: takes `c` (not in the cap) in, or leaves it out.
    Taken TakeIn(const Connection* c, std::shared_ptr<Connection> open, const std::string& address,
                 bool own_share);
    // Outside mu_: closes the one that made room, tells who went; whether `c` came in.
    bool Done(Taken taken);
    std::vector<std::shared_ptr<Connection>> StopAccepting();

    std::mutex mu_;
    std::condition_variable gone_;  // the last connection has left
    bool closing_ = false;
    ConnectionCap cap_;
    const OnCut on_cut_;
    std::unordered_map<const Connection*, std::weak_ptr<Connection>> open_;
};

}  // namespace vivi::http
