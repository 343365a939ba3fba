#include "core/db/fb_client.h"

#include <clocale>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/db/call_deadline.h"
#include "core/db/call_watch.h"

namespace vivi::db::fb {
namespace {

// A database's file name reaches the engine as the bytes the administrator wrote, in
// UTF-8 as Linux stores names (the program holds every name in UTF-8). The client library
// and the embedded engine convert each name between UTF-8 and "the system's character
// set", which they take from the process's LC_CTYPE the first time they convert one: in
// the "C" locale that every program starts in it is ASCII, and a name with a letter
// beyond it fails ("Cannot transliterate character between character sets"). So the
// process's character type is UTF-8, set before main while the process has one thread;
// the parameter blocks say the names are UTF-8 too (ParamBlock).
[[maybe_unused]] const bool kUtf8Names = [] {
    return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr ||
           std::setlocale(LC_CTYPE, "C.utf8") != nullptr;
}();

}  // namespace

Firebird::IMaster* Master() {
    static Firebird::IMaster* master = Firebird::fb_get_master_interface();
    return master;
}

Firebird::IUtil* Util() {
    static Firebird::IUtil* util = Master()->getUtilInterface();
    return util;
}

Firebird::IProvider* Provider() {
    // The dispatcher routes "host:path" to the remote provider and a plain path to the
    // embedded engine. Kept for the life of the process: releasing it while engine
    // threads still run at exit gains nothing.
    static Firebird::IProvider* provider = Master()->getDispatcher();
    return provider;
}

namespace {

// Every call into the client library takes a status object. Making and disposing one
// per call goes through the library's process-wide memory pool and its lock, which
// serialized all the service's threads; each thread reuses its own instead. Sharing it
// between nested Status wrappers on one thread is safe: a failure throws at once, before
// any other call can overwrite it.
struct ThreadStatus {
    Firebird::IStatus* status = Master()->getStatus();
    ~ThreadStatus() { status->dispose(); }
};

Firebird::IStatus* OwnThreadStatus() {
    thread_local ThreadStatus own;
    return own.status;
}

}  // namespace

Status::Status() : BaseStatusWrapper(OwnThreadStatus()) { status->init(); }

Status::Status(Connection* connection, Wait wait) : Status() {
    if (!connection) return;
    connection->ThrowIfEnded();
    if (wait == Wait::kWork) CallDeadline::Check();
    connection->Enter(wait);
    connection_ = connection;
}

Status::~Status() {
    if (connection_) connection_->Leave();
}

void Status::checkException(Status* s) {
    if (!s->dirty || !(s->getState() & Firebird::IStatus::STATE_ERRORS)) return;
    DbError error = ErrorFrom(s->status);
    CallWatch::Failed(error);
    if (s->connection_) {
        s->connection_->Note(error);
        // Once ended, its requests fail with what ended it: a request the process cut
        // short fails with why, not with the broken connection.
        s->connection_->ThrowIfEnded();
    }
    throw error;
}

ParamBlock::ParamBlock(Status& status, unsigned kind)
    : status_(status), builder_(Util()->getXpbBuilder(&status_, kind, nullptr, 0)) {
    // The file names of an attachment, a creation or a service's actions are UTF-8.
    if (kind == Firebird::IXpbBuilder::DPB) Tag(isc_dpb_utf8_filename);
    if (kind == Firebird::IXpbBuilder::SPB_ATTACH) Tag(isc_spb_utf8_filename);
}

ParamBlock::~ParamBlock() { builder_->dispose(); }

void ParamBlock::String(unsigned char tag, const std::string& value) {
    if (!value.empty()) builder_->insertString(&status_, tag, value.c_str());
}

void ParamBlock::Int(unsigned char tag, int value) { builder_->insertInt(&status_, tag, value); }

void ParamBlock::Tag(unsigned char tag) { builder_->insertTag(&status_, tag); }

unsigned ParamBlock::length() { return builder_->getBufferLength(&status_); }

const unsigned char* ParamBlock::buffer() { return builder_->getBuffer(&status_); }

namespace {
std::atomic<std::uint64_t> errors_so_far{0};
std::atomic<std::uint64_t> ended_so_far{0};
// The attachment ended by the server, its database shut down, or its connection broken.
constexpr long kEndedCodes[] = {
    335544856,  // isc_att_shutdown
    335544528,  // isc_shutdown
    335544506,  // isc_shutinprog
    335544726,  // isc_net_read_err
    335544727,  // isc_net_write_err
    335544648,  // isc_conn_lost
    335544741,  // isc_lost_db_connection
};
}  // namespace

std::uint64_t ErrorsSoFar() { return errors_so_far.load(std::memory_order_relaxed); }

std::uint64_t EndedSoFar() { return ended_so_far.load(std::memory_order_relaxed); }

bool SaysEnded(const DbError& error) {
    return std::any_of(std::begin(kEndedCodes), std::end(kEndedCodes),
                       [&](long code) { return error.Has(code); });
}

DbError ErrorFrom(Firebird::IStatus* status) {
    errors_so_far.fetch_add(1, std::memory_order_relaxed);
    char buffer[2048];
    unsigned length = Util()->formatStatus(buffer, sizeof buffer, status);
    std::string message(buffer, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    std::vector<long> codes;
    for (const intptr_t* arg = status->getErrors(); arg && *arg != isc_arg_end;) {
        if (arg[0] == isc_arg_gds) codes.push_back(static_cast<long>(arg[1]));
        arg += arg[0] == isc_arg_cstring ? 3 : 2;  // a counted string has a length too
    }
    return DbError(message, std::move(codes));
}

namespace {

using Clock = std::chrono::steady_clock;

// The connections through a server, looked at a few times a second for a request that
// has waited beyond its wait. Lives until the process ends; its thread sleeps while no
// connection is there to watch.
class Watcher {
  public:
    static Watcher& Process() {
        static Watcher* const watcher = new Watcher();
        return *watcher;
    }

    void Add(Connection* connection) {
        std::lock_guard lock(mutex_);
        connections_.insert(connection);
        if (!started_) {
            started_ = true;
            std::thread([this] { Run(); }).detach();
        }
        added_.notify_one();
    }
    // Once it returns, the watcher no longer touches the connection.
    void Remove(Connection* connection) {
        std::lock_guard lock(mutex_);
        connections_.erase(connection);
    }

  private:
    static constexpr auto kPeriod = std::chrono::milliseconds(100);

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            added_.wait(lock, [this] { return !connections_.empty(); });
            const auto now = Clock::now();
            for (Connection* connection : connections_) connection->EndIfOverdue(now);
            added_.wait_for(lock, kPeriod, [] { return false; });
        }
    }

    std::mutex mutex_;
    std::condition_variable added_;
    std::unordered_set<Connection*> connections_;
    bool started_ = false;
};

// isc_net_read_err: what a request that got no answer fails with.
constexpr long kNoAnswer = 335544726;

}  // namespace

Connection::Connection(Firebird::IAttachment* handle, bool remote, AnswerWaits waits)
    : handle_(handle), remote_(remote), waits_(waits) {
    handle_->addRef();
    if (remote_) Watcher::Process().Add(this);
}

Connection::~Connection() {
    if (remote_) Watcher::Process().Remove(this);
    handle_->release();
}

void Connection::ThrowIfEnded() const {
    if (!ended()) return;
    std::lock_guard lock(mutex_);
    throw error_->Detached();
}

void Connection::End(const DbError& reason) {
    std::lock_guard lock(mutex_);
    if (ended_.load(std::memory_order_relaxed)) return;
    error_.emplace(reason.Detached());
    ended_.store(true, std::memory_order_release);
    ended_so_far.fetch_add(1, std::memory_order_relaxed);
    try {
        Status status;
        handle_->cancelOperation(&status, fb_cancel_abort);
    } catch (const DbError&) {
        // Closed already.
    }
}

void Connection::Note(const DbError& error) {
    if (SaysEnded(error)) End(error);
}

void Connection::Enter(Wait wait) {
    if (!remote_ || depth_++ > 0) return;
    busy_limit_.store((wait == Wait::kEnd ? waits_.end : waits_.work).count(),
                      std::memory_order_relaxed);
    busy_since_.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
}

void Connection::Leave() {
    if (!remote_ || --depth_ > 0) return;
    busy_since_.store(0, std::memory_order_release);
}

void Connection::EndIfOverdue(Clock::time_point now) {
    const std::int64_t since = busy_since_.load(std::memory_order_acquire);
    if (since == 0 || ended()) return;
    const std::chrono::milliseconds limit(busy_limit_.load(std::memory_order_relaxed));
    if (now - Clock::time_point(Clock::duration(since)) <= limit) return;
    End(DbError("No answer from the database server within " + std::to_string(limit.count()) +
                    " ms: the connection is closed",
                kNoAnswer));
}

}  // namespace vivi::db::fb
