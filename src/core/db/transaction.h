#pragma once

#include <optional>
#include <string>

namespace Firebird {
class ITransaction;
}

namespace vivi::db {

class Attachment;

// The parameters of a transaction. The default is the service's: read committed,
// record version, no wait (a lock conflict fails at once instead of blocking a call).
struct TransactionParams {
    enum class Isolation { kReadCommitted, kSnapshot, kSerializable };
    Isolation isolation = Isolation::kReadCommitted;
    bool record_version = true;  // read committed only: read the last committed version
    bool wait = false;
    std::optional<int> lock_timeout_seconds;  // with wait only
    bool read_only = false;

    // The transaction parameter block.
    std::string Tpb() const;
};

// A transaction that rolls back in its destructor unless it was committed or rolled
// back. It must not outlive its attachment. On an ended attachment (see Attachment) its
// commit and rollback fail at once, and the server has discarded its work.
class Transaction {
  public:
    explicit Transaction(Attachment& attachment, const TransactionParams& params = {});
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // Through a server, a commit whose connection fails while the server has it (its
    // answer lost: the work may be stored or not) throws CommitAnswerLost and leaves the
    // transaction ended; see CommitChecked for finding out which. Any other failure throws
    // DbError and leaves it active, to be rolled back. A transaction that writes on a file
    // replaced under its path (Attachment::Replaced) is not committed; one whose file was
    // replaced while its commit went throws all the same, ended: its work is in a file
    // that the path no longer names.
    void Commit();
    void Rollback();
    // Begins a new transaction with the same parameters once the last one has ended
    // (a call that commits and goes on working); does nothing while one is active.
    void Start();
    bool active() const { return handle_ != nullptr; }

    Attachment& attachment() const { return *attachment_; }
    Firebird::ITransaction* handle() const;  // throws DbError when not active

  private:
    void ThrowIfReplaced() const;

    Attachment* attachment_;
    std::string tpb_;
    bool writes_;  // not read-only
    Firebird::ITransaction* handle_ = nullptr;
};

}  // namespace vivi::db
