#include "core/db/transaction.h"

#include <utility>

#include "core/db/attachment.h"
#include "core/db/call_watch.h"
#include "core/db/fb_client.h"
#include "core/db/replaced_files.h"

namespace vivi::db {

std::string TransactionParams::Tpb() const {
    std::string tpb(1, static_cast<char>(isc_tpb_version3));
    auto add = [&tpb](int tag) { tpb += static_cast<char>(tag); };
    switch (isolation) {
        case Isolation::kReadCommitted:
            add(isc_tpb_read_committed);
            add(record_version ? isc_tpb_rec_version : isc_tpb_no_rec_version);
            break;
        case Isolation::kSnapshot:
            add(isc_tpb_concurrency);
            break;
        case Isolation::kSerializable:
            add(isc_tpb_consistency);
            break;
    }
    add(wait ? isc_tpb_wait : isc_tpb_nowait);
    if (wait && lock_timeout_seconds) {
        add(isc_tpb_lock_timeout);
        tpb += static_cast<char>(4);
        for (int shift = 0; shift < 32; shift += 8) {
            tpb += static_cast<char>((*lock_timeout_seconds >> shift) & 0xFF);
        }
    }
    add(read_only ? isc_tpb_read : isc_tpb_write);
    return tpb;
}

Transaction::Transaction(Attachment& attachment, const TransactionParams& params)
    : attachment_(&attachment), tpb_(params.Tpb()), writes_(!params.read_only) {
    Start();
}

Transaction::Transaction(Transaction&& other) noexcept
    : attachment_(other.attachment_),
      tpb_(std::move(other.tpb_)),
      writes_(other.writes_),
      handle_(std::exchange(other.handle_, nullptr)) {}

void Transaction::Start() {
    if (handle_) return;
    if (!attachment_->handle()) throw DbError("The database is not attached", 0);
    fb::Status status(attachment_->connection());
    handle_ = attachment_->handle()->startTransaction(
        &status, static_cast<unsigned>(tpb_.size()),
        reinterpret_cast<const unsigned char*>(tpb_.data()));
}

Transaction::~Transaction() {
    if (!handle_) return;
    try {
        Rollback();
    } catch (const DbError&) {
        // The connection is gone or ended, and with it the transaction.
        if (handle_) handle_->release();
        handle_ = nullptr;
    }
}

Firebird::ITransaction* Transaction::handle() const {
    if (!handle_) throw DbError("The transaction is not active", 0);
    return handle_;
}

void Transaction::Commit() {
    Firebird::ITransaction* transaction = handle();
    ThrowIfReplaced();
    fb::Connection* connection = attachment_->connection();
    // Fails here, as a plain error, when the attachment was ended before: nothing is sent.
    fb::Status status(connection);
    try {
        transaction->commit(&status);  // releases the handle on success
    } catch (const DbError& e) {
        if (!connection || !connection->remote() || !fb::SaysEnded(e)) throw;
        // The server had the commit when the connection failed: it may have made it
        // durable before its answer was lost, or discarded the work with the connection.
        // Either way this transaction is over.
        transaction->release();
        handle_ = nullptr;
        throw CommitAnswerLost(e);
    }
    handle_ = nullptr;
    // Moved over the path as the commit went: the work is in the file that is gone.
    ThrowIfReplaced();
    if (writes_) CallWatch::Committed();
}

void Transaction::ThrowIfReplaced() const {
    if (writes_ && attachment_->Replaced()) {
        throw ReplacedError(LocalFileOf(attachment_->params().database).value_or(""));
    }
}

void Transaction::Rollback() {
    Firebird::ITransaction* transaction = handle();
    fb::Status status(attachment_->connection(), fb::Wait::kEnd);
    transaction->rollback(&status);  // releases the handle on success
    handle_ = nullptr;
}

}  // namespace vivi::db
