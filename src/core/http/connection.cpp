#include "core/http/connection.h"

#include <openssl/ssl.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "core/http/headers.h"
#include "core/http/reply.h"

namespace vivi::http {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

constexpr std::chrono::seconds kHandshakeTimeout{30};
constexpr std::chrono::seconds kShutdownTimeout{5};
// The first read of a connection: the start of a TLS client hello.
constexpr std::size_t kFirstRead = 1024;
// Room for the largest record a client sends: the staff app's reservation of a few hundred
// rooms, each with its day prices over months, is about a megabyte. A larger body is
// refused before it is read, so it never takes memory.
constexpr std::uint64_t kBodyLimit = 2 * 1024 * 1024;
// Each read of what a refused client still sends, dropped unread.
constexpr std::size_t kDrainRead = 16 * 1024;

// The answer to a request refused for its size or form before any of it runs; status 0
// when none can go (the client left, or the connection failed).
struct Refusal {
    int status = 0;
    std::string_view message;
};

Refusal RefusalFor(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) return {413, "Request body too large"};
    if (ec == bhttp::error::header_limit) return {431, "Request header fields too large"};
    for (bhttp::error malformed :
         {bhttp::error::bad_line_ending, bhttp::error::bad_method, bhttp::error::bad_target,
          bhttp::error::bad_version, bhttp::error::bad_field, bhttp::error::bad_value,
          bhttp::error::bad_content_length, bhttp::error::bad_transfer_encoding,
          bhttp::error::bad_chunk, bhttp::error::bad_chunk_extension, bhttp::error::bad_obs_fold,
          bhttp::error::multiple_content_length}) {
        if (ec == malformed) return {400, "Bad request"};
    }
    return {};
}

std::string PeerAddress(const boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    auto ep = socket.remote_endpoint(ec);
    if (ec) return "";
    auto addr = ep.address();
    // The listener is dual-stack: IPv4 clients appear as mapped IPv6 addresses.
    if (addr.is_v6() && addr.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, addr.to_v6())
            .to_string();
    return addr.to_string();
}

}  // namespace

Connection::Connection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                       Dispatcher& dispatcher, ConnectionSet& set,
                       std::chrono::seconds idle_timeout)
    : executor_(socket.get_executor()),
      tls_(tls),
      plain_(std::move(socket)),
      dispatcher_(dispatcher),
      set_(set),
      idle_timeout_(idle_timeout) {
    client_ip_ = PeerAddress(plain_.socket());
    // A reply larger than one TLS record goes out in several writes; with Nagle's
    // algorithm the last one waited for the client's delayed acknowledgement of the
    // others (some 40 ms per reply). A reply is complete when written, so nothing is
    // gained by holding its tail back.
    boost::system::error_code ec;
    plain_.socket().set_option(boost::asio::ip::tcp::no_delay(true), ec);
}

Connection::~Connection() { set_.Remove(this); }

void Connection::Run() {
    auto self = shared_from_this();
    if (!set_.Add(self, client_ip_)) return;  // the socket closes with this object
    boost::asio::post(executor_, [self] {
        self->plain_.expires_after(kHandshakeTimeout);
        self->plain_.async_read_some(
            self->buffer_.prepare(kFirstRead),
            [self](beast::error_code ec, std::size_t n) { self->OnFirstBytes(ec, n); });
    });
}

beast::tcp_stream& Connection::Tcp() {
    return stream_ ? beast::get_lowest_layer(*stream_) : plain_;
}

void Connection::Close() {
    boost::asio::post(executor_, [self = shared_from_this()] { self->Tcp().close(); });
}

void Connection::CloseAfterCall() {
    boost::asio::post(executor_, [self = shared_from_this()] {
        self->stopping_ = true;
        if (!self->in_call_ && !self->ending_) self->Tcp().close();
    });
}

void Connection::OnFirstBytes(beast::error_code ec, std::size_t n) {
    if (ec) return;  // gone or silent until the deadline
    // Closed to make room meanwhile: the handshake must not begin.
    if (!set_.Set(this, Activity::kHandshake)) return;
    buffer_.commit(n);
    stream_.emplace(std::move(plain_), tls_);
    Tcp().expires_after(kHandshakeTimeout);
    stream_->async_handshake(boost::asio::ssl::stream_base::server, buffer_.cdata(),
                             // Callable with the error alone too: this Beast's overload
                             // checks the handler against the unbuffered handshake's form.
                             [self = shared_from_this()](beast::error_code ec, std::size_t = 0) {
                                 // Only the handshake may come before the handshake ends:
                                 // nothing read so far belongs to a request.
                                 self->buffer_.consume(self->buffer_.size());
                                 self->OnHandshake(ec);
                             });
}

void Connection::OnHandshake(beast::error_code ec) {
    if (ec) return;  // refused protocol, bad client or closed: nothing to answer
    ReadRequest();
}

void Connection::ReadRequest() {
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    Tcp().expires_after(idle_timeout_);
    // Bytes already read are the start of the next request (pipelining).
    if (buffer_.size() > 0) return BeginRequest();
    if (!set_.Set(this, Activity::kWaiting)) return;  // closed to make room
    stream_->async_read_some(buffer_.prepare(kFirstRead),
                             [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                 if (ec == net::error::eof) return self->Shutdown();
                                 if (ec) return;
                                 self->buffer_.commit(n);
                                 self->BeginRequest();
                             });
}

void Connection::BeginRequest() {
    // From its first byte until its answer is written, a request keeps its connection
    // from being closed to make room for another.
    if (!set_.Set(this, Activity::kBusy)) return;
    bhttp::async_read(
        *stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
}

void Connection::OnRead(beast::error_code ec) {
    if (const auto refusal = RefusalFor(ec); refusal.status != 0)
        return Refuse(refusal.status, refusal.message);
    // A stop that came while this request was still arriving closed the connection: its
    // call has not run, so it must not run now that its client can no longer hear how it
    // ended.
    if (ec || stopping_) return;
    // A call may take its time; the idle limit is for clients that send nothing.
    Tcp().expires_never();
    auto msg = parser_->release();
    keep_alive_ = msg.keep_alive();
    version_ = msg.version();
    in_call_ = true;
    RestRequest req{std::string(msg.method_string()),
                    std::string(msg.target()),
                    std::move(msg.body()),
                    std::string(msg[bhttp::field::pragma]),
                    std::string(msg[bhttp::field::authorization]),
                    client_ip_};
    dispatcher_.Handle(std::move(req), [self = shared_from_this()](RestReply reply) {
        // Usually called on this connection's own strand (the call ran inline): the reply
        // is then written at once; from elsewhere it waits for the strand as before.
        boost::asio::dispatch(self->executor_, [self, reply = std::move(reply)]() mutable {
            self->Reply(std::move(reply));
        });
    });
}

void Connection::Refuse(int status, std::string_view message) {
    // The rest of the request may still be on its way: the connection cannot carry another.
    keep_alive_ = false;
    refused_ = true;
    version_ = parser_->get().version();
    Reply(RestReply{status, ErrorBody(message), ""});
}

void Connection::Reply(RestReply reply) {
    response_ = {};
    response_.version(version_);
    response_.result(static_cast<bhttp::status>(reply.status));
    response_.set(bhttp::field::content_type, "application/json");
    if (!reply.session_id.empty()) {
        response_.set(bhttp::field::pragma,
                      SessionPragma(reply.session_id, dispatcher_.session_timeout().count()));
    }
    if (!reply.www_authenticate.empty())
        response_.set(bhttp::field::www_authenticate, reply.www_authenticate);
    response_.keep_alive(keep_alive_ && !stopping_);
    response_.body() = std::move(reply.body);
    response_.prepare_payload();
    Tcp().expires_after(idle_timeout_);
    bhttp::async_write(*stream_, response_,
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                           self->OnWrite(self->keep_alive_, ec);
                       });
}

void Connection::OnWrite(bool keep_alive, beast::error_code ec) {
    in_call_ = false;
    if (ec) return;
    if (refused_) return Linger();
    if (!keep_alive || stopping_) return Shutdown();
    ReadRequest();
}

void Connection::Shutdown() {
    ending_ = true;
    set_.Set(this, Activity::kClosing);
    Tcp().expires_after(kShutdownTimeout);
    stream_->async_shutdown(
        [self = shared_from_this()](beast::error_code) { self->Tcp().close(); });
}

// A refused client may still be sending its request. Closing with those bytes unread
// would reset the connection, and a reset can destroy the refusal before the client reads
// it. So the service ends its side at once (TLS close_notify, then TCP) and drops what
// still arrives, without decrypting it, until the client closes or the time is up.
void Connection::Linger() {
    ending_ = true;
    set_.Set(this, Activity::kClosing);
    // As if the client's close_notify had come: ours then goes out without waiting for it.
    SSL_set_shutdown(stream_->native_handle(), SSL_RECEIVED_SHUTDOWN);
    Tcp().expires_after(kShutdownTimeout);
    stream_->async_shutdown([self = shared_from_this()](beast::error_code ec) {
        if (ec) return self->Tcp().close();
        boost::system::error_code ignored;
        self->Tcp().socket().shutdown(net::socket_base::shutdown_send, ignored);
        self->Drain();
    });
}

void Connection::Drain() {
    Tcp().async_read_some(buffer_.prepare(kDrainRead),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->Tcp().close();
                              self->Drain();
                          });
}

}  // namespace vivi::http
