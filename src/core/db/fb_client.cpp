#include "core/db/fb_client.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace vivi::db::fb {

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

Status::~Status() = default;

void Status::checkException(Status* s) {
    if (s->dirty && (s->getState() & Firebird::IStatus::STATE_ERRORS)) throw ErrorFrom(s->status);
}

ParamBlock::ParamBlock(Status& status, unsigned kind)
    : status_(status), builder_(Util()->getXpbBuilder(&status_, kind, nullptr, 0)) {}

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
// The count of the last error on this thread that said its attachment was ended.
thread_local std::uint64_t last_ended = 0;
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

bool EndedOnThisThreadSince(std::uint64_t errors) { return last_ended > errors; }

DbError ErrorFrom(Firebird::IStatus* status) {
    const std::uint64_t count = errors_so_far.fetch_add(1, std::memory_order_relaxed) + 1;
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
    if (std::find_first_of(codes.begin(), codes.end(), std::begin(kEndedCodes),
                           std::end(kEndedCodes)) != codes.end()) {
        last_ended = count;
    }
    return DbError(message, std::move(codes));
}

}  // namespace vivi::db::fb
