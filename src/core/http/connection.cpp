#include "core/http/connection.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <algorithm>
#include <cerrno>

#include "core/http/expect_continue.h"
#include "core/http/head_limits.h"
#include "core/http/headers.h"
#include "core/http/reply.h"
#include "core/http/tcp_progress.h"

namespace vivi::http {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

constexpr std::chrono::seconds kHandshakeTimeout{30};
constexpr std::chrono::seconds kShutdownTimeout{5};
// How often an answer going out is looked at, for whether its client has taken some of it.
constexpr std::chrono::seconds kReplyCheck{1};
constexpr auto kNever = std::chrono::steady_clock::time_point::max();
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

}  // namespace

Connection::Connection(net::ip::tcp::socket socket, std::string client_ip, net::ssl::context& tls,
                       Dispatcher& dispatcher, ConnectionSet& set, const ConnectionLimits& limits,
                       std::shared_ptr<ConnectionGate> gate)
    : executor_(socket.get_executor()),
      socket_(std::move(socket)),
      tls_(tls),
      dispatcher_(dispatcher),
      set_(set),
      limits_(limits),
      gate_(std::move(gate)),
      client_ip_(std::move(client_ip)),
      timer_(executor_) {
    // A reply larger than one TLS record goes out in several writes; with Nagle's
    // algorithm the last one waited for the client's delayed acknowledgement of the
    // others (some 40 ms per reply). A reply is complete when written, so nothing is
    // gained by holding its tail back.
    boost::system::error_code ec;
    socket_.set_option(net::ip::tcp::no_delay(true), ec);
    LimitDelivery(socket_.native_handle(), limits_.delivery_timeout);
}

Connection::~Connection() { set_.Remove(this); }

void Connection::Run() {
    auto self = shared_from_this();
    // Refused: the socket closes with this object. A trusted proxy's connection, carrying
    // many clients, has no share of its own address.
    if (!set_.Add(self, client_ip_, !gate_->Trusted(client_ip_))) return;
    net::post(executor_, [self] {
        self->ExpireAfter(kHandshakeTimeout);
        self->socket_.async_wait(net::socket_base::wait_read,
                                 [self](beast::error_code ec) { self->OnFirstBytes(ec); });
    });
}

void Connection::Close() {
    net::post(executor_, [self = shared_from_this()] {
        if (self->writing_ && (self->stalled_ || Clock::now() - self->taken_at_ >= kReplyCheck))
            return self->Reset();
        self->CloseSocket();
    });
}

void Connection::CloseAfterCall() {
    net::post(executor_, [self = shared_from_this()] {
        self->stopping_ = true;
        if (!self->in_call_ && !self->ending_) self->CloseSocket();
    });
}

void Connection::CloseSocket() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    deadline_ = kNever;
    watching_ = false;
    timer_.cancel();
}

// An answer that its client has stopped taking, and that the service still holds some of,
// would wait for it in the kernel and in the service: a reset drops it with the connection.
void Connection::Reset() {
    boost::system::error_code ignored;
    socket_.set_option(net::socket_base::linger(true, 0), ignored);
    CloseSocket();
}

// An answer the kernel took whole, which its client has stopped taking: the connection ends
// as any other does, and the kernel goes on delivering the answer (a phone whose link stalled
// gets it once the link is back) until delivery_timeout. The close_notify follows it only
// when the socket has room for it now: a client that has the answer whole by its length
// needs none, and the service waits for nothing.
void Connection::LeaveToKernel() {
    if (stream_) stream_->NotifyCloseIfRoom();
    CloseSocket();
}

void Connection::ExpireAt(Clock::time_point deadline) {
    deadline_ = deadline;
    Arm();
}

void Connection::Arm() {
    const auto at = watching_ ? std::min(deadline_, next_check_) : deadline_;
    if (at == kNever || !socket_.is_open()) return;
    if (timer_waiting_ && timer_.expiry() <= at) return;
    timer_.expires_at(at);  // a wait under way ends as cancelled, and is not current
    timer_waiting_ = true;
    timer_.async_wait(
        [weak = weak_from_this(), wait = ++timer_wait_](boost::system::error_code ec) {
            auto self = weak.lock();
            if (!self || ec || wait != self->timer_wait_) return;
            self->timer_waiting_ = false;
            self->OnTimer();
        });
}

void Connection::OnTimer() {
    const auto now = Clock::now();
    if (watching_ && now >= next_check_ && !CheckReply(now)) return;
    if (now >= deadline_) return CloseSocket();
    Arm();
}

void Connection::OnFirstBytes(beast::error_code ec) {
    if (ec) return;  // closed to make room, or silent until the deadline
    char first;
    const auto n = ::recv(socket_.native_handle(), &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return socket_.async_wait(
            net::socket_base::wait_read,
            [self = shared_from_this()](beast::error_code ec) { self->OnFirstBytes(ec); });
    }
    if (n <= 0) return;  // the client left without a word
    if (!proxy_header_read_ && MayBeginProxyHeader(first) && gate_->Trusted(client_ip_))
        return ReadProxyHeader();
    // Closed to make room meanwhile: the handshake must not begin.
    if (!set_.Set(this, Activity::kHandshake)) return;
    stream_.emplace(socket_, tls_.native_handle());
    stream_->OnWaitForRoom([this] { ReplyStalled(); });
    ExpireAfter(kHandshakeTimeout);
    stream_->async_handshake([self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;  // refused protocol, bad client or closed: nothing to answer
        self->AwaitRequest();
    });
}

// A trusted proxy that passes TLS through names its client first. The header must be whole
// within the time of a request's head; from then on the connection is its client's, as one
// that client opened itself (its rate of new ones, its share of the open ones).
void Connection::ReadProxyHeader() {
    proxy_header_read_ = true;
    ExpireAfter(limits_.head_timeout);
    AsyncReadProxyHeader(socket_, [self = shared_from_this()](const ProxyHeader& header) {
        self->OnProxyHeader(header);
    });
}

void Connection::OnProxyHeader(const ProxyHeader& header) {
    if (header.state != ProxyHeader::State::kWhole) return CloseSocket();
    if (header.source) {
        std::string client = AddressText(*header.source);
        if (!gate_->Trusted(client) && (!gate_->Admit(client) || !set_.Move(this, client)))
            return CloseSocket();
        client_ip_ = std::move(client);
    }
    ExpireAfter(kHandshakeTimeout);
    OnFirstBytes({});
}

void Connection::AwaitRequest() {
    parser_.reset();
    // Bytes already read are the start of the next request (pipelining).
    if (buffer_.size() > 0) return BeginRequest();
    buffer_.shrink_to_fit();
    if (!set_.Set(this, Activity::kWaiting)) return;  // closed to make room
    ExpireAfter(limits_.idle_timeout);
    stream_->async_wait_readable([self = shared_from_this()](beast::error_code ec) {
        if (ec) return;
        self->BeginRequest();
    });
}

void Connection::BeginRequest() {
    // Until it is read whole, a request may be closed to make room, as a connection that
    // sends nothing may: a client that trickles one holds no more than one that is silent.
    if (!set_.Set(this, Activity::kReceiving)) return;
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    parser_->header_limit(static_cast<std::uint32_t>(HeadLimit(limits_.max_request_line)));
    head_done_ = false;
    admission_.reset();
    ExpireAfter(limits_.head_timeout);
    ReadSome();
}

void Connection::ReadSome() {
    bhttp::async_read_some(
        *stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->OnSome(ec, n); });
}

void Connection::OnSome(beast::error_code ec, std::size_t n) {
    if (!ec && !head_done_ && parser_->is_header_done()) return OnHead();
    if (ec || parser_->is_done()) return OnRequest(ec);
    // Progress: behind the requests that have sent nothing since, as to making room.
    if (!set_.Set(this, Activity::kReceiving)) return;
    if (!parser_->is_header_done()) return ReadSome();
    body_received_ += n;
    ReadBody();
}

// The head is whole: checked against its caps, and for a client that sends its body only
// once told to, screened before any of the body is read.
void Connection::OnHead() {
    head_done_ = true;
    body_start_ = Clock::now();
    body_received_ = 0;
    if (const auto refusal = HeadBeyondLimits(parser_->get(), limits_.max_request_line))
        return Refuse(refusal->status, refusal->message);
    if (parser_->is_done()) return OnRequest({});
    if (!set_.Set(this, Activity::kReceiving)) return;
    if (AsksToContinue(parser_->get())) return Continue();
    ReadBody();
}

// A request refused on its head alone is answered at once (and its body, if the client sends
// it anyway, is dropped unread); any other is told to go on.
void Connection::Continue() {
    auto screened = dispatcher_.Screen(RequestOf(parser_->get()));
    if (screened.refusal) return Refuse(std::move(*screened.refusal));
    admission_ = screened.admission;
    net::async_write(*stream_, net::buffer(kContinue.data(), kContinue.size()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (!ec) self->ReadBody();
                     });
}

void Connection::ReadBody() {
    const auto allowance = std::chrono::microseconds(
        body_received_ * 1'000'000 / std::max<std::uint64_t>(limits_.min_body_rate, 1));
    ExpireAt(body_start_ + limits_.head_timeout +
             std::chrono::duration_cast<Clock::duration>(allowance));
    ReadSome();
}

RestRequest Connection::RequestOf(const bhttp::request_header<>& head) const {
    return RestRequest{std::string(head.method_string()),
                       std::string(head.target()),
                       "",
                       std::string(head[bhttp::field::pragma]),
                       std::string(head[bhttp::field::authorization]),
                       // Behind a trusted proxy, each request names its own client.
                       gate_->proxies().ClientOf(client_ip_, head)};
}

void Connection::OnRequest(beast::error_code ec) {
    // The client closed between requests.
    if (ec == bhttp::error::end_of_stream) return Shutdown();
    if (ec == bhttp::error::header_limit) {
        // The parser holds what it has not taken of the head.
        const auto unparsed = buffer_.data();
        const auto refusal =
            PartialHeadBeyondLimits({static_cast<const char*>(unparsed.data()), unparsed.size()},
                                    !parser_->get().target().empty(), limits_.max_request_line)
                .value_or(FieldsTooLarge());
        return Refuse(refusal.status, refusal.message);
    }
    if (const auto refusal = RefusalFor(ec); refusal.status != 0)
        return Refuse(refusal.status, refusal.message);
    // A stop that came while this request was still arriving closed the connection: its
    // call has not run, so it must not run now that its client can no longer hear how it
    // ended. Otherwise gone, too slow, or closed to make room.
    if (ec || stopping_) return;
    // Read whole, the request may still wait for its call's turn, making room meanwhile as
    // a silent connection does. Once its call begins, it holds its connection until its
    // answer is written; a call may take its time.
    if (!set_.Set(this, Activity::kQueued)) return;
    ExpireAt(kNever);
    auto msg = parser_->release();
    parser_.reset();
    keep_alive_ = msg.keep_alive();
    version_ = msg.version();
    head_only_ = msg.method() == bhttp::verb::head;
    in_call_ = true;
    RestRequest req = RequestOf(msg);
    req.body = std::move(msg.body());
    req.admission = admission_;
    // Its call may begin on another thread: the descriptor is taken here, on the strand.
    // Busy, the connection is no longer closed to make room, so it stays this socket's.
    req.begin = [self = shared_from_this(), fd = socket_.native_handle()] {
        // A client that gave up waiting (it may send the save again) must not find its
        // first call run after all.
        return self->set_.Set(self.get(), Activity::kBusy) && !ClientGone(fd);
    };
    dispatcher_.Handle(std::move(req), [self = shared_from_this()](RestReply reply) {
        // Usually called on this connection's own strand (the call ran inline): the reply
        // is then written at once; from elsewhere it waits for the strand as before.
        net::dispatch(self->executor_, [self, reply = std::move(reply)]() mutable {
            self->Reply(std::move(reply));
        });
    });
}

void Connection::Refuse(int status, std::string_view message) {
    Refuse(RestReply{status, ErrorBody(message), ""});
}

void Connection::Refuse(RestReply reply) {
    // The rest of the request may still be on its way: the connection cannot carry another.
    keep_alive_ = false;
    refused_ = true;
    version_ = parser_->get().version();
    head_only_ = parser_->get().method() == bhttp::verb::head;
    parser_.reset();
    Reply(std::move(reply));
}

void Connection::Reply(RestReply reply) {
    auto& response = response_.emplace();
    response.version(version_);
    response.result(static_cast<bhttp::status>(reply.status));
    response.set(bhttp::field::content_type, "application/json");
    if (!reply.session_id.empty()) {
        response.set(bhttp::field::pragma,
                     SessionPragma(reply.session_id, dispatcher_.session_timeout().count()));
    }
    if (!reply.www_authenticate.empty())
        response.set(bhttp::field::www_authenticate, reply.www_authenticate);
    if (reply.retry_after > 0)
        response.set(bhttp::field::retry_after, std::to_string(reply.retry_after));
    if (!reply.allow.empty()) response.set(bhttp::field::allow, reply.allow);
    response.keep_alive(keep_alive_ && !stopping_);
    response.body() = std::move(reply.body);
    response.prepare_payload();
    // The length its GET would have, and nothing after the head.
    if (head_only_) response.body().clear();
    WatchReply();
    bhttp::async_write(
        *stream_, response,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
}

// However long an answer takes to go out, its client must keep taking it: one that takes
// nothing for reply_stall_timeout ends its connection. While the service still holds some
// of the answer (the kernel took no more), the connection is reset and the answer dropped.
// An answer the kernel took whole, its TLS records all written, is left to the kernel to
// deliver (see LeaveToKernel): a phone whose link stalls for longer still gets it. A client
// is seen to take its answer by what it acknowledges, to the byte, not by the records handed
// to the kernel: those stop whenever the socket's buffer is full, a slow reader's too.
void Connection::WatchReply() {
    // An earlier answer still untaken keeps its clock: asking on without reading gains no
    // time.
    if (!watching_) {
        acked_ = BytesAcked(socket_.native_handle());
        taken_at_ = Clock::now();
        next_check_ = taken_at_ + kReplyCheck;
        watching_ = true;
    }
    writing_ = true;
    stalled_ = false;
    ExpireAt(kNever);
}

// An answer that has filled the socket's buffer waits for its client to read: from then on
// it makes room at the cap as a silent connection does, the one whose client took nothing
// for longest first. An answer that its client takes as fast as it goes never waits, and
// its call's connection is never closed to make room.
void Connection::ReplyStalled() {
    if (!writing_ || stalled_) return;
    stalled_ = true;
    set_.Set(this, Activity::kStalled);  // false when closed to make room: the close follows
}

bool Connection::CheckReply(Clock::time_point now) {
    const int fd = socket_.native_handle();
    const std::uint64_t acked = BytesAcked(fd);
    if (acked != acked_) {
        acked_ = acked;
        taken_at_ = now;
        // Alive: behind the connections whose clients have been silent since.
        if (writing_ && stalled_ && !set_.Set(this, Activity::kStalled)) return false;
    } else if (now - taken_at_ >= limits_.reply_stall_timeout) {
        if (writing_)
            Reset();
        else
            LeaveToKernel();
        return false;
    }
    if (!writing_ && BytesUnacked(fd) == 0) watching_ = false;  // taken whole
    next_check_ = now + kReplyCheck;
    return true;
}

void Connection::OnWrite(beast::error_code ec) {
    response_.reset();
    writing_ = false;
    stalled_ = false;
    in_call_ = false;
    if (ec) return;
    if (refused_) return Linger();
    if (!keep_alive_ || stopping_) return Shutdown();
    AwaitRequest();
}

void Connection::Shutdown() {
    ending_ = true;
    set_.Set(this, Activity::kClosing);
    ExpireAfter(kShutdownTimeout);
    stream_->async_shutdown(
        [self = shared_from_this()](beast::error_code, std::size_t) { self->CloseSocket(); });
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
    ExpireAfter(kShutdownTimeout);
    stream_->async_shutdown([self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->CloseSocket();
        boost::system::error_code ignored;
        self->socket_.shutdown(net::socket_base::shutdown_send, ignored);
        self->Drain();
    });
}

void Connection::Drain() {
    socket_.async_read_some(buffer_.prepare(kDrainRead),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                if (ec) return self->CloseSocket();
                                self->Drain();
                            });
}

}  // namespace vivi::http
