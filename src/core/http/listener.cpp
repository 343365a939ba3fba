#include "core/http/listener.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace vivi::http {
namespace {

namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;

}  // namespace

Listener::Listener(net::io_context& ioc, net::ssl::context& tls, Dispatcher& dispatcher,
                   ConnectionSet& connections, std::chrono::seconds idle_timeout)
    : ioc_(ioc),
      tls_(tls),
      dispatcher_(dispatcher),
      connections_(connections),
      idle_timeout_(idle_timeout),
      acceptor_(net::make_strand(ioc)) {}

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
    });
}

void Listener::Accept() {
    acceptor_.async_accept(
        net::make_strand(ioc_),
        [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !self->acceptor_.is_open()) return;
            if (!ec) {
                std::make_shared<Connection>(std::move(socket), self->tls_, self->dispatcher_,
                                             self->connections_, self->idle_timeout_)
                    ->Run();
            }
            self->Accept();
        });
}

}  // namespace vivi::http
