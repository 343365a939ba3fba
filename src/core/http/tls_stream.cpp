#include "core/http/tls_stream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/ssl/error.hpp>
#include <cerrno>
#include <cstdint>
#include <new>

namespace vivi::http {
namespace {

int Descriptor(BIO* b) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b)));
}

// OpenSSL's own socket BIO writes with write(2): a client that has reset its connection
// would then end the process with SIGPIPE. This one sends without the signal.
int Send(BIO* b, const char* data, std::size_t size, std::size_t* sent) {
    BIO_clear_retry_flags(b);
    const ssize_t n = ::send(Descriptor(b), data, size, MSG_NOSIGNAL);
    if (n >= 0) {
        *sent = static_cast<std::size_t>(n);
        return 1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(b);
    return 0;
}

long Control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

const BIO_METHOD* Sending() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "send");
        if (m == nullptr) throw std::bad_alloc();
        BIO_meth_set_write_ex(m, Send);
        BIO_meth_set_ctrl(m, Control);
        return m;
    }();
    return method;
}

}  // namespace

TlsStream::TlsStream(boost::asio::ip::tcp::socket& socket, SSL_CTX* context)
    : socket_(socket), ssl_(SSL_new(context)) {
    if (ssl_ == nullptr) throw std::bad_alloc();
    // OpenSSL waits on nothing: a call that cannot go on says what it wants, and the
    // socket is watched for it.
    boost::system::error_code ignored;
    socket_.native_non_blocking(true, ignored);
    // The socket is closed by its owner alone.
    const int fd = socket_.native_handle();
    BIO* in = BIO_new_socket(fd, BIO_NOCLOSE);
    BIO* out = BIO_new(Sending());
    if (in == nullptr || out == nullptr) {
        BIO_free(in);
        BIO_free(out);
        SSL_free(ssl_);
        throw std::bad_alloc();
    }
    BIO_set_data(out, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    BIO_set_init(out, 1);
    SSL_set_bio(ssl_, in, out);
    SSL_set_accept_state(ssl_);
    // A write takes as much as one record holds, and is tried again with the rest of the
    // caller's buffer wherever that buffer lives.
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A record is read with one call to the socket, not its header and then the rest;
    // whatever comes with it waits in OpenSSL (async_wait_readable sees it).
    SSL_set_read_ahead(ssl_, 1);
}

TlsStream::~TlsStream() { SSL_free(ssl_); }

void TlsStream::NotifyCloseIfRoom() {
    // Writable, a TCP socket has room for far more than the alert's record: it goes whole,
    // never a part of it that the client would read as a broken record.
    pollfd p{socket_.native_handle(), POLLOUT, 0};
    if (!socket_.is_open() || ::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return;
    Prepare();
    (void)SSL_shutdown(ssl_);
    ERR_clear_error();
}

void TlsStream::Prepare() {
    // The thread's error queue may hold what another connection's call left there.
    ERR_clear_error();
    errno = 0;
}

TlsStream::Step TlsStream::Outcome(int result, boost::system::error_code& ec) {
    if (result > 0) return Step::kDone;
    const int system_error = errno;
    switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_WANT_READ:
            return Step::kWantRead;
        case SSL_ERROR_WANT_WRITE:
            return Step::kWantWrite;
        case SSL_ERROR_ZERO_RETURN:
            ec = boost::asio::error::eof;
            return Step::kFailed;
        case SSL_ERROR_SYSCALL:
            ec = system_error != 0
                     ? boost::system::error_code(system_error, boost::system::system_category())
                     : boost::asio::ssl::error::stream_truncated;
            return Step::kFailed;
        default: {
            const unsigned long e = ERR_get_error();
            if (ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
                ec = boost::asio::ssl::error::stream_truncated;
            else if (e != 0)
                ec = boost::system::error_code(static_cast<int>(e),
                                               boost::asio::error::get_ssl_category());
            else
                ec = boost::asio::ssl::error::unspecified_system_error;
            ERR_clear_error();
            return Step::kFailed;
        }
    }
}

}  // namespace vivi::http
