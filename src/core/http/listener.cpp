#include "core/http/listener.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace vivi::http {
namespace {

namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;

// An accept that failed (out of files, out of memory) fails again at once until something
// is given back: waiting this long keeps the listener off the processor meanwhile, and is
// short enough that a freed file serves the next client without a noticeable delay.
constexpr std::chrono::milliseconds kPausaTrasError{200};

std::string PeerAddress(const tcp::socket& socket) {
    boost::system::error_code ec;
    auto ep = socket.remote_endpoint(ec);
    if (ec) return "";
    // The listener is dual-stack: IPv4 clients appear as mapped IPv6 addresses.
    return AddressText(ep.address());
}

}  // namespace

Listener::Listener(net::io_context& ioc, net::ssl::context& tls, Dispatcher& dispatcher,
                   ConnectionSet& connections, const ConnectionLimits& limits,
                   std::size_t new_per_second, OnRefused on_refused, TrustedProxies proxies)
    : ioc_(ioc),
      tls_(tls),
      dispatcher_(dispatcher),
      connections_(connections),
      limits_(limits),
      acceptor_(net::make_strand(ioc)),
      retry_(acceptor_.get_executor()) {
    if (on_refused) {
        refused_ = std::make_shared<RefusalReport>(
            ioc, [on_refused = std::move(on_refused), new_per_second](const std::string& address,
                                                                      std::uint64_t closed) {
                on_refused(address, closed, new_per_second);
            });
    }
    ConnectionGate::OnRefused tell;
    if (refused_)
        tell = [refused = refused_](std::string address) { refused->Add(std::move(address)); };
    gate_ = std::make_shared<ConnectionGate>(std::move(proxies), new_per_second, std::move(tell));
}

unsigned short Listener::Listen(unsigned short port) {
    // The step and the system's reason alone: the administrator reads it in the log.
    const auto comprobar = [port](const boost::system::error_code& ec, const char* paso) {
        if (ec) throw ListenError(std::string(paso) + ": " + ec.message(), port);
    };
    // Every address: IPv6 and, through mapped addresses, IPv4; IPv4 alone where the
    // machine has no IPv6.
    boost::system::error_code ec;
    acceptor_.open(tcp::v6(), ec);
    if (!ec) {
        acceptor_.set_option(net::ip::v6_only(false), ec);
        if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(tcp::endpoint(tcp::v6(), port), ec);
        boost::system::error_code cerrado;
        if (ec) acceptor_.close(cerrado);
    }
    if (ec) {
        ec.clear();
        acceptor_.open(tcp::v4(), ec);
        comprobar(ec, "open");
        acceptor_.set_option(net::socket_base::reuse_address(true), ec);
        comprobar(ec, "set_option");
        acceptor_.bind(tcp::endpoint(tcp::v4(), port), ec);
        comprobar(ec, "bind");
    }
    acceptor_.listen(net::socket_base::max_listen_connections, ec);
    comprobar(ec, "listen");
    const auto local = acceptor_.local_endpoint(ec);
    comprobar(ec, "local_endpoint");
    return local.port();
}

void Listener::Run() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] { self->Accept(); });
}

void Listener::Close() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] {
        boost::system::error_code ec;
        self->acceptor_.close(ec);
        self->retry_.cancel();
        if (self->refused_) self->refused_->Close();
    });
}

void Listener::Accept() {
    acceptor_.async_accept(
        net::make_strand(ioc_),
        [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !self->acceptor_.is_open()) return;
            if (ec) return self->AcceptLater();
            // A connection refused (over its address's rate, or over the cap) is closed
            // with its socket at once, leaving the files and the processor to the clients
            // already served. Accepting it (rather than leaving it queued) tells its
            // client at once, and keeps the queue short for the others.
            std::string address = PeerAddress(socket);
            if (self->gate_->Admit(address)) {
                std::make_shared<Connection>(std::move(socket), std::move(address), self->tls_,
                                             self->dispatcher_, self->connections_, self->limits_,
                                             self->gate_)
                    ->Run();
            }
            self->Accept();
        });
}

void Listener::AcceptLater() {
    retry_.expires_after(kPausaTrasError);
    retry_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (ec || !self->acceptor_.is_open()) return;
        self->Accept();
    });
}

}  // namespace vivi::http
