#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/connection_set.h"
#include "core/http/dispatcher.h"

namespace vivi::http {

// One HTTPS connection: TLS handshake, then requests in turn (keep-alive) until the
// client closes or goes quiet.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
               Dispatcher& dispatcher, ConnectionSet& set, std::chrono::seconds idle_timeout);
    ~Connection();

    void Run();
    void Close();  // from any thread
    // For a stop, from any thread: a connection whose call is running (its request read
    // whole, its reply not yet written) sends the reply with "Connection: close" and ends
    // after it, one already ending ends as it does, and any other closes now.
    void CloseAfterCall();

  private:
    void OnFirstBytes(boost::beast::error_code ec, std::size_t n);
    void OnHandshake(boost::beast::error_code ec);
    void ReadRequest();
    void BeginRequest();
    void OnRead(boost::beast::error_code ec);
    void Refuse(int status, std::string_view message);
    void Reply(RestReply reply);
    void OnWrite(bool keep_alive, boost::beast::error_code ec);
    void Shutdown();
    void Linger();
    void Drain();
    boost::beast::tcp_stream& Tcp();

    const boost::asio::any_io_executor executor_;
    boost::asio::ssl::context& tls_;
    // A connection costs a TLS stream only once its client has sent something: until then
    // it holds the bare socket.
    boost::beast::tcp_stream plain_;
    std::optional<boost::beast::ssl_stream<boost::beast::tcp_stream>> stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    boost::beast::http::response<boost::beast::http::string_body> response_;
    Dispatcher& dispatcher_;
    ConnectionSet& set_;
    const std::chrono::seconds idle_timeout_;
    std::string client_ip_;
    bool keep_alive_ = false;
    bool refused_ = false;  // the request was answered unread: linger before closing
    // For a stop: from a request read whole until its reply is written; ending (TLS
    // close, or lingering after a refusal); the server stops: no request after this one.
    bool in_call_ = false;
    bool ending_ = false;
    bool stopping_ = false;
    unsigned version_ = 11;
};

}  // namespace vivi::http
