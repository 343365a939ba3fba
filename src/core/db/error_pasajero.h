#pragma once

#include "core/db/error.h"

namespace vivi::db {

// Whether a later try may well not meet the error: the connection or the network, the
// file's I/O, a database or server shutting down or starting, a lock conflict. Work that
// can wait (a channel-manager push) waits and tries again; an error of the statement or
// of the data itself would come back at every try.
bool ErrorPasajero(const DbError& error);

// Whether an attach failed because the database cannot be opened at all for now: its
// server cannot be reached (refused, unreachable, no answer in time) or its file cannot
// be opened (missing, unreadable, unavailable). Neither our login refused, nor a
// shutdown for maintenance, nor another engine holding the file (which engine opens a
// plain path is LocalServer's matter, and changes within moments) is such a failure.
// Those are passing errors too (ErrorPasajero).
bool ErrorDeApertura(const DbError& error);

// Whether the error is a failure of the database itself, whoever's request met it: its
// file (or the engine's temporary files) cannot be opened, read or written (an I/O error
// of any operation, a full disk), its lock files are out of reach, or its pages are found
// damaged. The hotel's administrator's matter, not a client's; the network, a shutdown,
// a conflict or a wrong statement are not such failures.
bool FalloDeLaBase(const DbError& error);

// Whether an insert failed because another transaction holds the key it wrote: a row under
// that key that the other has inserted and not committed (the desktop product's edit
// screens hold them for minutes), or committed since the key was drawn, or a lock
// conflict on it. Another key drawn for the same row may well go in.
bool ClaveOcupada(const DbError& error);

}  // namespace vivi::db
