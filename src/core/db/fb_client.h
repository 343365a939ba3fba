#pragma once

#include <firebird/Interface.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/db/error.h"

// Internal to the database layer: the client library's process-wide objects and the
// status object through which every call reports its failure as a DbError.
namespace vivi::db::fb {

Firebird::IMaster* Master();
Firebird::IUtil* Util();
Firebird::IProvider* Provider();

// How long a request may wait for its answer: one that ends something (a rollback, a
// detach, a ping, the release of a statement or a cursor), or one that does work.
enum class Wait { kWork, kEnd };

// One attachment's connection as the process sees it, shared by the requests made on the
// attachment (its transactions, statements, cursors and blobs).
//
// Once a request fails with an error that says the attachment is ended (the server or an
// administrator ended it, its database is shut down or shutting down, or its connection
// broke), the client's side of the connection is closed at once (cancelOperation with
// fb_cancel_abort). A Firebird 3 server may never answer another request there, and a
// rollback, a statement's release, a ping or a detach would wait for that answer without
// end. From then on every request on the attachment fails at once, without reaching the
// client library, with the error that ended it, and its owner lets it go without a word
// to the server.
//
// Through a server, a request that gets no answer within its wait (AnswerWaits) ends the
// attachment the same way, from a thread of the process that watches them.
class Connection {
  public:
    struct AnswerWaits {
        std::chrono::milliseconds end{std::chrono::seconds(10)};
        std::chrono::milliseconds work{std::chrono::seconds(60)};
    };

    // handle: the attachment (the connection keeps a reference of its own, so that it can
    // be closed from another thread while its owner lets it go); remote: reached through a
    // server.
    Connection(Firebird::IAttachment* handle, bool remote, AnswerWaits waits);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ended() const { return ended_.load(std::memory_order_acquire); }
    // Reached through a server (a request's answer can be lost on the way).
    bool remote() const { return remote_; }
    // Throws the error that ended it; does nothing while it is not ended.
    void ThrowIfEnded() const;
    // Ends it for `reason` (the first reason is kept) and closes the client's side. Never
    // throws; safe from any thread.
    void End(const DbError& reason);
    // Ends it when `error` says the attachment is ended.
    void Note(const DbError& error);

    // A request begins and ends (nested requests count as the outermost one).
    void Enter(Wait wait);
    void Leave();
    // Ends it when a request has waited beyond its wait at `now`.
    void EndIfOverdue(std::chrono::steady_clock::time_point now);

  private:
    Firebird::IAttachment* const handle_;
    const bool remote_;
    const AnswerWaits waits_;
    std::atomic<bool> ended_{false};
    mutable std::mutex mutex_;  // guards error_ and the closing of the client's side
    std::optional<DbError> error_;
    int depth_ = 0;                            // the owner's nested requests
    std::atomic<std::int64_t> busy_since_{0};  // steady clock ticks; 0: no request
    std::atomic<std::int64_t> busy_limit_{0};
};

// Like Firebird's ThrowStatusWrapper, but throws DbError with the formatted message and
// the first error code, so no Firebird type leaves the layer. Given the connection of the
// attachment a request goes to, it fails at once on an ended one, times the request, and
// ends the connection when the request's error says the attachment is ended.
class Status : public Firebird::BaseStatusWrapper<Status> {
  public:
    Status();
    explicit Status(Connection* connection, Wait wait = Wait::kWork);
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    static void checkException(Status* status);

  private:
    Connection* connection_ = nullptr;
};

// A parameter block under construction (kind: Firebird::IXpbBuilder::DPB for an attachment
// or a creation, SPB_ATTACH for a service attachment, SPB_START for a service's action). An
// empty text adds nothing. An attachment's, a creation's and a service attachment's block
// say that the file names they come with (and a service's actions name) are UTF-8.
class ParamBlock {
  public:
    ParamBlock(Status& status, unsigned kind);
    ~ParamBlock();
    ParamBlock(const ParamBlock&) = delete;
    ParamBlock& operator=(const ParamBlock&) = delete;

    void String(unsigned char tag, const std::string& value);
    void Int(unsigned char tag, int value);
    void Tag(unsigned char tag);
    unsigned length();
    const unsigned char* buffer();

  private:
    Status& status_;
    Firebird::IXpbBuilder* builder_;
};

// DbError from a status vector that holds an error.
DbError ErrorFrom(Firebird::IStatus* status);

// How many errors the engine has reported so far, in the whole process: work that saw
// this change may have lost its connection.
std::uint64_t ErrorsSoFar();

// How many attachments the process has found ended so far: an idle attachment made or
// last used before this changed may be ended too.
std::uint64_t EndedSoFar();

// Whether the error says that the attachment it came from is ended: the server ended it
// ("connection shutdown"), its database is shut down or shutting down, or its connection
// broke.
bool SaysEnded(const DbError& error);

// A server that does not answer must not hold a caller for the client's default three
// minutes.
inline constexpr int kConnectTimeoutSeconds = 10;

// Dialect of every statement: the product's databases are dialect 3.
inline constexpr unsigned kDialect = 3;

}  // namespace vivi::db::fb
