#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/file_identity.h"

namespace Firebird {
class IAttachment;
}

namespace vivi::db {
namespace fb {
class Connection;
}

struct ConnectParams {
    // "host:path" (a server over TCP), or a plain path: reached through this machine's
    // Firebird server or the embedded engine, as LocalServer decides.
    std::string database;
    std::string user = "SYSDBA";
    std::string password;
    // The connection's character set: the product's databases are 8-bit. Text crosses
    // the layer's edge as UTF-8 and is converted to and from this set ("UTF8": no change).
    std::string charset = "WIN1252";
    // Pages of the attachment's own page cache (the embedded engine runs SuperClassic,
    // where each attachment has one); nullopt keeps the database's default. Applied only
    // with the embedded engine: through a server it would size the cache the server keeps
    // for every user of the database.
    std::optional<int> page_buffers;
    // Through a server, how long a request waits for its answer before the client's side
    // of the connection is closed and the attachment taken as ended: a request that ends
    // something (a rollback, a detach, a ping, the release of a statement), and any other.
    // A server may never answer on an attachment it ended.
    std::chrono::milliseconds end_wait{std::chrono::seconds(10)};
    std::chrono::milliseconds work_wait{std::chrono::seconds(60)};
    // A database that cannot be opened is answered from memory for a few seconds
    // (OpenFailures); false for a look-up that keeps its own schedule of tries.
    bool remember_failure = true;
    // For a "host:path" name: a file that its server has shut down for maintenance is left
    // to its owner, as every plain path reached through a server is (see LocalServer): the
    // attach fails at once with ShutDownError and takes no attachment that the owner needs.
    // The service's own databases ask for it; left off, SYSDBA and the owner get into a
    // multi-user or single-user shutdown, as the administrator's tools do.
    bool leave_shut_file = false;
    // Whether the attachment notes which file it opened, to be found replaced under its path
    // (Attachment::Replaced); off for a look let go at once, which writes nothing.
    bool watch_file = true;
};

// A database name without a host part (neither "host:path" nor a protocol, "inet://..."):
// reached through this machine's server or the embedded engine (see LocalServer).
bool IsPlainPath(const std::string& database);

class StatementCache;
class StatementUse;
class Transaction;

// One attachment to a database. Detaches in its destructor; movable, not copyable.
// Not for use by two threads at once (the pool gives each caller its own).
//
// An attachment that the server ended (an administrator's DELETE FROM MON$ATTACHMENTS, a
// forced shutdown, a lost connection) is ended for good once a request meets it: the
// client's side of its connection is closed, every later request on it fails at once with
// the error that ended it, and it is let go without a request to the server (see
// fb::Connection). Whoever holds one drops it and attaches again.
class Attachment {
  public:
    static Attachment Attach(const ConnectParams& params);
    // Creates the database file (its default character set is the connection's).
    static Attachment Create(const ConnectParams& params, int page_size = 8192);

    Attachment(Attachment&& other) noexcept;
    Attachment& operator=(Attachment&& other) noexcept;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment();

    // False when the connection is gone (server stopped, network lost) or the attachment
    // is ended.
    bool Ping();
    void Detach();
    // Whether a request found it ended (see above).
    bool ended() const;
    // Whether the file it opened was replaced under its path since (a restored file moved
    // over it): whoever holds it lets it go, and writes nothing more through it. A stat of
    // the path; false where the file is on a server elsewhere.
    bool Replaced() const;

    const ConnectParams& params() const { return params_; }
    // True when the process's own engine holds the file (a plain path opened embedded).
    bool embedded() const { return embedded_ != 0; }

    // Text to and from the connection's character set.
    std::string ToDb(std::string_view utf8) const;
    std::string FromDb(std::string_view text) const;

    Firebird::IAttachment* handle() const { return handle_; }
    // What its requests report through (nullptr once detached).
    fb::Connection* connection() const { return connection_.get(); }

    // Keeps up to `capacity` prepared statements for reuse by Query (off until asked for:
    // a kept statement blocks the desktop product's changes to its tables, so only
    // attachments whose owner releases them when idle keep any).
    void KeepStatements(size_t capacity);
    StatementCache* statements() const { return statements_.get(); }

    // Notes, from now on, when each statement text was last run (off until asked for: only
    // an owner that replaces attachments holding one unused for `max_unused` asks).
    void TrackUse(std::chrono::milliseconds max_unused);
    void NoteUse(const std::string& sql);
    void ForgetUse(const std::string& sql);
    // Whether a statement text run on it has gone unused for that long: the engine goes on
    // holding its tables against a DROP until the attachment detaches (see StatementUse).
    bool HoldsUnused() const;

    // A read-only read-committed transaction kept open for the calls that only read, so
    // they start none of their own. The engine counts such a transaction as committed
    // from its start, so it holds back no garbage collection; it is begun afresh when
    // older than `kReadTransactionLifetime` all the same. A write in it fails.
    Transaction& ReadTransaction();
    static constexpr std::chrono::seconds kReadTransactionLifetime{60};

    // Ends the standing read transaction and frees the kept statements.
    void ReleaseKept();

  private:
    friend class LocalServer;  // counts the attachments it let through a server
    // embedded: LocalServer's ticket for an attachment of the embedded engine, else 0.
    Attachment(ConnectParams params, Firebird::IAttachment* handle, std::uint64_t embedded);
    // Attaches, or creates given a page size.
    static Attachment Open(const ConnectParams& params, std::optional<int> create_page_size);
    void TakeFrom(Attachment& other);
    // Counts it among the attachments to `path` by the file its engine opened (`before`,
    // what the path named just before the attach, where the engine does not say).
    void Track(const std::string& path, const std::optional<FileIdentity>& before);

    ConnectParams params_;
    const char* iconv_name_ = nullptr;  // nullptr: no conversion
    Firebird::IAttachment* handle_ = nullptr;
    std::uint64_t embedded_ = 0;
    // LocalServer's ticket for one it let through a server, for its looks at a waiting
    // shutdown while we hold the file; else 0.
    std::uint64_t served_ = 0;
    // The file it opened, where this process can look at it, and its ReplacedFiles ticket.
    std::optional<std::string> file_path_;
    FileIdentity file_;
    std::uint64_t file_ticket_ = 0;
    std::unique_ptr<fb::Connection> connection_;
    std::unique_ptr<StatementCache> statements_;
    std::unique_ptr<StatementUse> use_;
    std::unique_ptr<Transaction> read_transaction_;
    std::chrono::steady_clock::time_point read_transaction_start_;
};

}  // namespace vivi::db
