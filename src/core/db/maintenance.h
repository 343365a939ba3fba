#pragma once

#include <string>

#include "core/db/error.h"

namespace Firebird {
class IService;
}

namespace vivi::db {

class Attachment;
struct ConnectParams;

// A database that its owner shut down for maintenance (gfix -shut, in any mode), or is
// shutting down, is the owner's until it is back online: a single-user shutdown lets in
// exactly one attachment of SYSDBA or the owner, and whoever takes it keeps the owner out.
inline constexpr long kShutdown = 335544528;            // isc_shutdown
inline constexpr long kShutdownInProgress = 335544506;  // isc_shutinprog

bool IsShutDown(const DbError& error);

// How the database of `attachment` is shut down: 0 online, 1 multi-user, 2 single-user, 3
// full. A multi-user or single-user shutdown still lets SYSDBA and the owner in, so an
// attach that succeeds proves nothing. Only for an attachment let go at once: one that
// reads the engine's monitoring tables takes a lock on every table that any attachment is
// using then, and keeps it until it detaches, holding those tables against the desktop
// product's changes.
int ShutdownMode(Attachment& attachment);

// The same, asked on an attachment of its own to `params.database` (a name with its host,
// with the login of `params`), let go at once: what an attachment that calls use asks. A
// single-user shutdown that let the caller's attachment in refuses this one (IsShutDown).
// Throws DbError where this attach fails.
int ShutdownModeAside(ConnectParams params);

// What the header page of `path` says, read by the service manager of the server at
// `host` ("localhost", "localhost/3051"): true where it is shut down. Takes no attachment
// to the database, so it never takes a single-user shutdown's one attachment. Throws
// DbError where the service manager does not answer or cannot read the file.
bool HeaderSaysShutDown(const std::string& host, const std::string& user,
                        const std::string& password, const std::string& path);

// The server's service manager at `host`, with a connect timeout; the caller detaches it.
Firebird::IService* AttachServiceManager(const std::string& host, const std::string& user,
                                         const std::string& password);

// What a call on a file shut down for maintenance fails with.
DbError ShutDownError(const std::string& path);

}  // namespace vivi::db
