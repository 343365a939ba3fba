#pragma once

#include <firebird/Interface.h>

#include <cstdint>
#include <string>

#include "core/db/error.h"

// Internal to the database layer: the client library's process-wide objects and the
// status object through which every call reports its failure as a DbError.
namespace vivi::db::fb {

Firebird::IMaster* Master();
Firebird::IUtil* Util();
Firebird::IProvider* Provider();

// Like Firebird's ThrowStatusWrapper, but throws DbError with the formatted message and
// the first error code, so no Firebird type leaves the layer.
class Status : public Firebird::BaseStatusWrapper<Status> {
  public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    static void checkException(Status* status);
};

// A parameter block under construction (kind: Firebird::IXpbBuilder::DPB for an attachment
// or a creation, SPB_ATTACH for a service attachment, SPB_START for a service's action). An
// empty text adds nothing.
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

// Whether, on this thread, an error since `errors` (an ErrorsSoFar value) said that the
// attachment the call was on is ended: the server ended it ("connection shutdown"), its
// database is shut down or shutting down, or its connection broke.
bool EndedOnThisThreadSince(std::uint64_t errors);

// A server that does not answer must not hold a caller for the client's default three
// minutes.
inline constexpr int kConnectTimeoutSeconds = 10;

// Dialect of every statement: the product's databases are dialect 3.
inline constexpr unsigned kDialect = 3;

}  // namespace vivi::db::fb
