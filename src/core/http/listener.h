#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/http/connection.h"
#include "core/http/connection_gate.h"
#include "core/http/dispatcher.h"
#include "core/http/hooks.h"
#include "core/http/refusal_report.h"

namespace vivi::http {

// The port cannot be listened on (another program holds it, say); what() is the failing
// step and the system's reason ("bind: Address already in use").
class ListenError : public std::runtime_error {
  public:
    ListenError(const std::string& what, unsigned short port)
        : std::runtime_error(what), port_(port) {}
    unsigned short port() const { return port_; }

  private:
    unsigned short port_;
};

// Accepts connections on every address of one port and hands each to a Connection, which
// the connection set takes in, makes room for, or closes at once. A connection beyond its
// address's rate of new ones (`new_per_second`, 0: none) is closed as it is accepted,
// before anything of it is read: one client opening connections without end cannot take
// the handshakes' processor time from the others. Those closed are told to `on_refused`
// (when set) once a minute per address, with their number (see RefusalReport), and the
// counts of minutes not yet over at the close. A connection from one of `proxies` is
// counted by no rule per address until its client is known (see ConnectionGate).
class Listener : public std::enable_shared_from_this<Listener> {
  public:
    // The address, how many were closed, and the rate (see ServerHooks).
    using OnRefused = decltype(ServerHooks::on_connections_refused);

    Listener(boost::asio::io_context& ioc, boost::asio::ssl::context& tls, Dispatcher& dispatcher,
             ConnectionSet& connections, const ConnectionLimits& limits, std::size_t new_per_second,
             OnRefused on_refused = nullptr, TrustedProxies proxies = {});

    // Binds the port (0: any) and returns the bound one; throws ListenError on failure.
    unsigned short Listen(unsigned short port);
    void Run();
    void Close();  // from any thread

  private:
    void Accept();
    void AcceptLater();

    boost::asio::io_context& ioc_;
    boost::asio::ssl::context& tls_;
    Dispatcher& dispatcher_;
    ConnectionSet& connections_;
    const ConnectionLimits limits_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;         // on the acceptor's strand
    std::shared_ptr<RefusalReport> refused_;  // null without on_refused
    // Shared with the connections, which may ask again once a PROXY header names a client.
    std::shared_ptr<ConnectionGate> gate_;
};

}  // namespace vivi::http
