#pragma once

#include <openssl/ssl.h>

#include <boost/asio/append.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>

namespace vivi::http {

// The server's side of TLS on a connected socket, with OpenSSL reading and writing the
// socket itself. Nothing of the connection is kept outside OpenSSL, and OpenSSL lets its
// record buffers go whenever they are empty (the context sets SSL_MODE_RELEASE_BUFFERS):
// an idle connection holds its session state alone, a few kilobytes, where a stream that
// feeds OpenSSL through memory holds four buffers of a whole record each (some 70 KB).
//
// Operations run on the socket's executor, which must be a strand, and one at a time.
// The socket belongs to the caller; once it is closed no operation touches it again (its
// descriptor may already serve another connection), so pending ones end with
// operation_aborted.
class TlsStream {
  public:
    using executor_type = boost::asio::ip::tcp::socket::executor_type;

    TlsStream(boost::asio::ip::tcp::socket& socket, SSL_CTX* context);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    executor_type get_executor() { return socket_.get_executor(); }
    SSL* native_handle() { return ssl_; }

    // Called on the socket's executor whenever an operation has to wait for room in the
    // socket to send: the client is not taking what it was sent.
    void OnWaitForRoom(std::function<void()> f) { wait_for_room_ = std::move(f); }

    // Each completes with (error_code, bytes): eof when the client closed TLS
    // (close_notify), stream_truncated when it closed TCP without it.
    template <class Token>
    auto async_handshake(Token&& token) {
        return Run([](SSL* s, std::size_t&) { return SSL_do_handshake(s); }, token);
    }
    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        const auto b = First<boost::asio::mutable_buffer>(buffers);
        return Run([b](SSL* s, std::size_t& n) { return SSL_read_ex(s, b.data(), b.size(), &n); },
                   token, b.size() == 0);
    }
    // A reply comes as several buffers (status line, fields, body): what fits in one
    // record is gathered first, so that it goes out as one record and one send instead of
    // one of each per buffer.
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        const auto b = First<boost::asio::const_buffer>(buffers);
        const std::size_t total = boost::asio::buffer_size(buffers);
        if (b.size() < kRecord && total > b.size()) {
            std::string gathered(std::min(total, kRecord), '\0');
            boost::asio::buffer_copy(boost::asio::buffer(gathered), buffers);
            return Run(
                [g = std::move(gathered)](SSL* s, std::size_t& n) {
                    return SSL_write_ex(s, g.data(), g.size(), &n);
                },
                token);
        }
        return Run([b](SSL* s, std::size_t& n) { return SSL_write_ex(s, b.data(), b.size(), &n); },
                   token, b.size() == 0);
    }
    // Sends the close_notify and, unless the client's is already in (or taken as in with
    // SSL_set_shutdown), waits for it.
    template <class Token>
    auto async_shutdown(Token&& token) {
        return Run(
            [](SSL* s, std::size_t&) {
                const int r = SSL_shutdown(s);
                return r == 0 ? SSL_shutdown(s) : r;
            },
            token);
    }
    // Sends the close_notify at once when the socket has room for all of it, and otherwise
    // nothing; never waits, for room or for the client's.
    void NotifyCloseIfRoom();

    // Completes once a read would find something: a record from the client, its close,
    // or data that OpenSSL holds already. No buffer is held meanwhile.
    template <class Token>
    auto async_wait_readable(Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [this](auto handler) {
                if (SSL_has_pending(ssl_)) {
                    return boost::asio::post(
                        socket_.get_executor(),
                        boost::asio::append(std::move(handler), boost::system::error_code{}));
                }
                socket_.async_wait(boost::asio::socket_base::wait_read, std::move(handler));
            },
            token);
    }

  private:
    enum class Step { kDone, kWantRead, kWantWrite, kFailed };

    // The most a TLS record carries.
    static constexpr std::size_t kRecord = 16 * 1024;

    // OpenSSL takes one buffer per call, and a record holds at most 16 KB anyway.
    template <class Buffer, class Buffers>
    static Buffer First(const Buffers& buffers) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it) {
            const Buffer b(*it);
            if (b.size() != 0) return b;
        }
        return Buffer();
    }

    // One call into OpenSSL, and what it asks for next.
    template <class Attempt>
    Step Try(Attempt& attempt, std::size_t& n, boost::system::error_code& ec) {
        if (!socket_.is_open()) {
            ec = boost::asio::error::operation_aborted;
            return Step::kFailed;
        }
        Prepare();
        return Outcome(attempt(ssl_, n), ec);
    }
    void Prepare();
    Step Outcome(int result, boost::system::error_code& ec);

    // Tries the call, waits for the socket as OpenSSL asks, and tries again until it is
    // done or fails. A call done at once completes through the executor, never inside
    // the initiating function.
    template <class Attempt>
    struct Op {
        TlsStream* stream;
        Attempt attempt;
        bool nothing_to_do;
        bool waited = false;
        bool deferred = false;
        boost::system::error_code result{};
        std::size_t bytes = 0;

        template <class Self>
        void operator()(Self& self, boost::system::error_code ec = {}) {
            if (deferred) return self.complete(result, bytes);
            Step step = Step::kFailed;
            std::size_t n = 0;
            if (!ec) step = nothing_to_do ? Step::kDone : stream->Try(attempt, n, ec);
            if (step == Step::kWantWrite && stream->wait_for_room_) stream->wait_for_room_();
            if (step == Step::kWantRead || step == Step::kWantWrite) {
                waited = true;
                return stream->socket_.async_wait(step == Step::kWantRead
                                                      ? boost::asio::socket_base::wait_read
                                                      : boost::asio::socket_base::wait_write,
                                                  std::move(self));
            }
            if (waited) return self.complete(ec, n);
            deferred = true;
            result = ec;
            bytes = n;
            // Deferred: the completion continues this thread's work, so no other thread
            // is woken for it.
            boost::asio::defer(stream->socket_.get_executor(), std::move(self));
        }
    };

    template <class Attempt, class Token>
    auto Run(Attempt attempt, Token& token, bool nothing_to_do = false) {
        return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
            Op<Attempt>{this, std::move(attempt), nothing_to_do}, token, socket_);
    }

    boost::asio::ip::tcp::socket& socket_;
    SSL* ssl_;
    std::function<void()> wait_for_room_;
};

}  // namespace vivi::http
