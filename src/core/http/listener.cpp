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

}  // namespace

Listener::Listener(net::io_context& ioc, net::ssl::context& tls, Dispatcher& dispatcher,
                   ConnectionSet& connections, std::chrono::seconds idle_timeout)
    : ioc_(ioc),
      tls_(tls),
      dispatcher_(dispatcher),
      connections_(connections),
      idle_timeout_(idle_timeout),
      acceptor_(net::make_strand(ioc)),
      retry_(acceptor_.get_executor()) {}

unsigned short Listener::Listen(unsigned short port) {
    // Every address: IPv6 and, through mapped addresses, IPv4; IPv4 alone where the
    // machine has no IPv6.
    boost::system::error_code ec;
    acceptor_.open(tcp::v6(), ec);
    if (!ec) {
        acceptor_.set_option(net::ip::v6_only(false), ec);
        if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(tcp::endpoint(tcp::v6(), port), ec);
        if (ec) acceptor_.close();
    }
    if (ec) {
        acceptor_.open(tcp::v4());
        acceptor_.set_option(net::socket_base::reuse_address(true));
        acceptor_.bind(tcp::endpoint(tcp::v4(), port));
    }
    acceptor_.listen(net::socket_base::max_listen_connections);
    return acceptor_.local_endpoint().port();
}

void Listener::Run() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] { self->Accept(); });
}

void Listener::Close() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] {
        boost::system::error_code ec;
        self->acceptor_.close(ec);
        self->retry_.cancel();
    });
}

void Listener::Accept() {
    acceptor_.async_accept(
        net::make_strand(ioc_),
        [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !self->acceptor_.is_open()) return;
            if (ec) return self->AcceptLater();
            // A connection refused over the cap is closed with its socket at once, leaving
            // the files to the clients already served. Accepting it (rather than leaving it
            // queued) tells its client at once.
            std::make_shared<Connection>(std::move(socket), self->tls_, self->dispatcher_,
                                         self->connections_, self->idle_timeout_)
                ->Run();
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
