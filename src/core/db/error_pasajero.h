#pragma once

#include "core/db/error.h"

namespace vivi::db {

// Whether a later try may well not meet the error: the connection or the network, the
// file's I/O, a database or server shutting down or starting, a lock conflict. Work that
// can wait (a channel-manager push) waits and tries again; an error of the statement or
// of the data itself would come back at every try.
bool ErrorPasajero(const DbError& error);

}  // namespace vivi::db
