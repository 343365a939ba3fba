#pragma once

#include <firebird/Interface.h>

#include <cstdint>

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

// DbError from a status vector that holds an error.
DbError ErrorFrom(Firebird::IStatus* status);

// How many errors the engine has reported so far, in the whole process: work that saw
// this change may have lost its connection.
std::uint64_t ErrorsSoFar();

// Dialect of every statement: the product's databases are dialect 3.
inline constexpr unsigned kDialect = 3;

}  // namespace vivi::db::fb
