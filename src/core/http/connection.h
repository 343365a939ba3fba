#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/connection_gate.h"
#include "core/http/connection_set.h"
#include "core/http/dispatcher.h"
#include "core/http/proxy_header.h"
#include "core/http/tls_stream.h"

namespace vivi::http {

// How long a connection may take over what its client sends.
struct ConnectionLimits {
    // Nothing sent for this long between requests: the connection is closed.
    std::chrono::seconds idle_timeout{120};
    // An answer of which the client takes nothing for this long ends its connection: with a
    // reset, dropping the answer, while the service still holds some of it that the kernel
    // could not take; in the ordinary way once the kernel took it whole, leaving it to the
    // kernel to deliver. A client that reads, however slowly, keeps it.
    std::chrono::seconds reply_stall_timeout{10};
    // From the first byte of a request until its head (request line and headers) is
    // whole. The body then has as long again, plus a second for every
    // `min_body_rate` bytes that have arrived of it.
    std::chrono::seconds head_timeout{10};
    std::size_t min_body_rate = 1000;
    // What the kernel holds of an answer, the service's side closed or not, is dropped once
    // its client has taken nothing of it for this long (see LimitDelivery).
    std::chrono::seconds delivery_timeout{60};
    // The longest request line (method, target and version) taken; the header fields have
    // kMaxHeaderFields beside it.
    std::size_t max_request_line = 8 * 1024;
};

// One HTTPS connection: TLS handshake, then requests in turn (keep-alive) until the
// client closes or goes quiet.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    // `client_ip` is the peer's address, as the listener wrote it; `gate` says whether
    // it is a trusted proxy's, which may name its clients (see ConnectionGate).
    Connection(boost::asio::ip::tcp::socket socket, std::string client_ip,
               boost::asio::ssl::context& tls, Dispatcher& dispatcher, ConnectionSet& set,
               const ConnectionLimits& limits, std::shared_ptr<ConnectionGate> gate);
    ~Connection();

    void Run();
    void Close();  // from any thread
    // For a stop, from any thread: a connection whose call is running (its request read
    // whole, its reply not yet written) sends the reply with "Connection: close" and ends
    // after it, one already ending ends as it does, and any other closes now.
    void CloseAfterCall();

  private:
    using Clock = std::chrono::steady_clock;

    void OnFirstBytes(boost::system::error_code ec);
    void ReadProxyHeader();
    void OnProxyHeader(const ProxyHeader& header);
    void AwaitRequest();
    void BeginRequest();
    void ReadSome();
    void OnSome(boost::system::error_code ec, std::size_t n);
    void OnHead();
    void Continue();
    void ReadBody();
    void OnRequest(boost::system::error_code ec);
    // The request as the dispatcher takes it, without its body.
    RestRequest RequestOf(const boost::beast::http::request_header<>& head) const;
    void Refuse(int status, std::string_view message);
    void Refuse(RestReply reply);
    void Reply(RestReply reply);
    void OnWrite(boost::system::error_code ec);
    void WatchReply();
    void ReplyStalled();
    // False when the connection has been closed.
    bool CheckReply(Clock::time_point now);
    void Shutdown();
    void Linger();
    void Drain();
    // The time by which what the connection waits for must have happened, or it closes;
    // Clock::time_point::max() for none (a call running, or an answer going out: that one
    // is watched instead, see WatchReply).
    void ExpireAt(Clock::time_point deadline);
    void ExpireAfter(Clock::duration d) { ExpireAt(Clock::now() + d); }
    void Arm();
    void OnTimer();
    void CloseSocket();
    void Reset();
    void LeaveToKernel();

    const boost::asio::any_io_executor executor_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::ssl::context& tls_;
    // A connection costs a TLS stream only once its client has sent something: until then
    // it holds the bare socket. While it waits for a request it holds no buffer of its
    // own either (the parser, the read buffer and the last answer are let go).
    std::optional<TlsStream> stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::optional<boost::beast::http::response<boost::beast::http::string_body>> response_;
    Dispatcher& dispatcher_;
    ConnectionSet& set_;
    const ConnectionLimits limits_;
    const std::shared_ptr<ConnectionGate> gate_;
    // The peer's address, or the client's once a trusted proxy's PROXY header named it.
    std::string client_ip_;
    bool proxy_header_read_ = false;
    // One wait at a time; moving the deadline later only changes `deadline_`, and the
    // wait, once it ends, waits on for what is left.
    boost::asio::steady_timer timer_;
    Clock::time_point deadline_ = Clock::time_point::max();
    bool timer_waiting_ = false;
    std::uint64_t timer_wait_ = 0;  // which wait is the current one
    // The body of the request being read: when its head was whole, and how much of it
    // has arrived since.
    bool head_done_ = false;
    Clock::time_point body_start_;
    std::uint64_t body_received_ = 0;
    // What the admission check said of a request screened before its body came.
    std::optional<Admission> admission_;
    bool keep_alive_ = false;
    bool head_only_ = false;  // a HEAD: its answer goes without its body
    bool refused_ = false;    // the request was answered unread: linger before closing
    // An answer not yet taken whole (written by the service, or still in the kernel),
    // looked at every second while the service writes it (stalled once it waited for the
    // client to make room) or the kernel holds some of it: what the client had acknowledged
    // when it last took something, and when. Only while the service writes it does a client
    // that takes nothing lose it (see WatchReply).
    bool watching_ = false;
    bool writing_ = false;
    bool stalled_ = false;
    std::uint64_t acked_ = 0;
    Clock::time_point taken_at_;
    Clock::time_point next_check_;
    // For a stop: from a request read whole until its reply is written; ending (TLS
    // close, or lingering after a refusal); the server stops: no request after this one.
    bool in_call_ = false;
    bool ending_ = false;
    bool stopping_ = false;
    unsigned version_ = 11;
};

}  // namespace vivi::http
