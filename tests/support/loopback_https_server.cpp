#include "support/loopback_https_server.h"

#include <strings.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <atomic>
#include <thread>

namespace vivi::test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

std::optional<std::string> LoopbackRequest::Header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        // Lengths are compared first so that strncasecmp covers whole names; the first matching
        // field wins.
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
    }
    return std::nullopt;
}

namespace {

LoopbackRequest ToRequest(const http::request<http::string_body>& req) {
    LoopbackRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    for (const auto& f : req) r.headers.emplace_back(f.name_string(), f.value());
    r.body = req.body();
    return r;
}

// One connection: reads requests and answers them until the client closes. Keeps itself
// alive through shared_from_this while an operation is pending.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  public:
    Session(Stream stream, const LoopbackHandler& handler, std::atomic<std::size_t>& streamed)
        : stream_(std::move(stream)), handler_(handler), streamed_(streamed) {}

    // A TLS session reads only after its handshake succeeds. A failed handshake leaves no pending
    // operation, so the last shared_ptr goes and the connection closes.
    void Start() {
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (!ec) self->Read();
                                    });
        } else {
            Read();
        }
    }

  private:
    void Read() {
        // The parser needs a fresh message each time, while buffer_ is kept because it may already
        // hold bytes of the next request.
        req_ = {};
        http::async_read(stream_, buffer_, req_,
                         [self = this->shared_from_this()](beast::error_code ec, size_t) {
                             if (!ec) self->Answer();
                         });
    }

    void Answer() {
        // The handler runs here, on the io thread, so the requests of all connections are handled
        // one at a time.
        LoopbackResponse out = handler_(ToRequest(req_));
        if (out.drop_connection) {
            beast::get_lowest_layer(stream_).socket().close();
            return;
        }
        if (out.raw || out.repeat > 1) {
            WriteRaw(std::move(out));
            return;
        }
        // res_ is a member so that it outlives the asynchronous write. The connection stays open
        // only if the request asked for keep-alive, and prepare_payload sets Content-Length from
        // the body.
        res_ = {};
        res_.version(req_.version());
        res_.result(out.status);
        res_.set(http::field::content_type, out.content_type);
        res_.keep_alive(req_.keep_alive());
        res_.body() = std::move(out.body);
        res_.prepare_payload();
        http::async_write(stream_, res_,
                          [self = this->shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) return;
                              // Keep-alive loops back to Read. Otherwise only the sending side is
                              // shut, so the client sees the end of the reply.
                              if (self->res_.keep_alive()) {
                                  self->Read();
                              } else {
                                  beast::error_code ignored;
                                  beast::get_lowest_layer(self->stream_)
                                      .socket()
                                      .shutdown(tcp::socket::shutdown_send, ignored);
                              }
                          });
    }

    // The reply as bytes of the test's own: a header unless raw, then the body, `repeat`
    // times, then the close.
    void WriteRaw(LoopbackResponse out) {
        raw_ = std::move(out);
        if (!raw_.raw) {
            std::string head = "HTTP/1.1 " + std::to_string(raw_.status) +
                               " OK\r\nContent-Type: " + raw_.content_type + "\r\n";
            // The announced length covers the whole stream: a 1 MB body with repeat 100 announces
            // 100 MB.
            if (raw_.announce_length) {
                head += "Content-Length: " + std::to_string(raw_.body.size() * raw_.repeat) +
                        "\r\n";
            }
            head_ = head + "Connection: close\r\n\r\n";
        }
        // For a raw reply head_ is empty, so this writes nothing, and the body then follows once,
        // whatever repeat is.
        asio::async_write(stream_, asio::buffer(head_),
                          [self = this->shared_from_this()](beast::error_code ec, size_t) {
                              if (!ec) self->WriteBody(self->raw_.raw ? 1 : self->raw_.repeat);
                          });
    }
    void WriteBody(std::size_t left) {
        // After the last copy the sending side is shut; without an announced length, this is what
        // ends the body.
        if (left == 0) {
            beast::error_code ignored;
            beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send,
                                                               ignored);
            return;
        }
        asio::async_write(stream_, asio::buffer(raw_.body),
                          [self = this->shared_from_this(), left](beast::error_code ec, size_t n) {
                              // Bytes are counted for streamed replies even on a failed write, so
                              // the total shows how much got out before the client closed. The
                              // chain stops at the first error.
                              if (self->raw_.repeat > 1) self->streamed_ += n;
                              if (!ec) self->WriteBody(left - 1);
                          });
    }

    Stream stream_;
    // These are references into Impl, so a session must not outlive the server's Impl.
    const LoopbackHandler& handler_;
    std::atomic<std::size_t>& streamed_;
    LoopbackResponse raw_;
    std::string head_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> req_;
    http::response<http::string_body> res_;
};

}  // namespace

struct LoopbackServer::Impl {
    LoopbackHandler handler;
    bool tls = false;
    // Declared before io so that sessions that io still holds go first.
    ssl::context ssl_ctx{ssl::context::tls_server};
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    unsigned short port = 0;
    std::atomic<std::size_t> streamed{0};
    std::atomic<std::size_t> connections{0};
    std::thread thread;

    void Accept() {
        // Each accepted connection is counted, wrapped in a session that keeps itself alive, and
        // the accept is armed again. An error, as when the io_context stops, ends the chain.
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;  // closed: the server stops
            ++connections;
            beast::tcp_stream tcp(std::move(socket));
            if (tls) {
                std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
                    beast::ssl_stream<beast::tcp_stream>(std::move(tcp), ssl_ctx), handler,
                    streamed)
                    ->Start();
            } else {
                std::make_shared<Session<beast::tcp_stream>>(std::move(tcp), handler, streamed)
                    ->Start();
            }
            Accept();
        });
    }
};

LoopbackServer::LoopbackServer(LoopbackHandler handler, std::optional<LoopbackTls> tls)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    if (tls) {
        impl_->tls = true;
        // The callback hands OpenSSL the passphrase of the key file. Loading the chain or the key
        // throws if it fails.
        impl_->ssl_ctx.set_password_callback(
            [pass = tls->passphrase](size_t, ssl::context::password_purpose) { return pass; });
        impl_->ssl_ctx.use_certificate_chain_file(tls->cert.crt.string());
        impl_->ssl_ctx.use_private_key_file(tls->cert.key.string(), ssl::context::pem);
    }
    // Port 0 lets the system choose a free port, which is read back once the socket is bound.
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    // The first accept is queued before the thread starts, so run has work and does not return at
    // once.
    impl_->Accept();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

LoopbackServer::~LoopbackServer() {
    // stop makes run return on the server thread. Sessions still held go when impl_ and its
    // io_context are destroyed.
    impl_->io.stop();
    impl_->thread.join();
}

unsigned short LoopbackServer::port() const { return impl_->port; }

std::size_t LoopbackServer::BytesStreamed() const { return impl_->streamed; }

std::size_t LoopbackServer::Connections() const { return impl_->connections; }

std::string LoopbackServer::host() const { return "127.0.0.1:" + std::to_string(port()); }

std::string LoopbackServer::Url(std::string_view path) const {
    return std::string(impl_->tls ? "https://" : "http://") + host() + std::string(path);
}

}  // namespace vivi::test
