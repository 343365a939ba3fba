#include "core/db/error_pasajero.h"

#include <algorithm>
#include <iterator>

namespace vivi::db {
namespace {

// The engine often reports the cause further down the list ("I/O error" first, then the
// operating system's), so any of its codes tells.
constexpr long kPasajeros[] = {
    // The connection and the network.
    kNetworkError,
    335544722,  // isc_net_connect_err
    335544723,  // isc_net_connect_listen_err
    335544726,  // isc_net_read_err
    335544727,  // isc_net_write_err
    335544704,  // isc_net_lookup_err
    335544648,  // isc_conn_lost
    335544741,  // isc_lost_db_connection
    335544421,  // isc_connect_reject
    335544324,  // isc_bad_db_handle: the attachment is gone
    // The file: moved, unreadable for a while, its lock files out of reach.
    kIoError,
    335544375,  // isc_unavailable
    335544992,  // isc_lock_dir_access
    // Shut down, or a server stopping or starting: one that is stopping refuses new
    // attachments with a login error for a moment before it stops listening.
    335544528,  // isc_shutdown
    335544506,  // isc_shutinprog
    335544856,  // isc_att_shutdown
    335544971,  // isc_net_server_shutdown
    335544472,  // isc_login
    335544794,  // isc_cancelled
    // Lock conflicts with another transaction.
    kUpdateConflict,
    335544345,  // isc_lock_conflict
    335544510,  // isc_lock_timeout
    335544451,  // isc_update_conflict
};

}  // namespace

bool ErrorPasajero(const DbError& error) {
    return std::any_of(std::begin(kPasajeros), std::end(kPasajeros),
                       [&](long code) { return error.Has(code); });
}

}  // namespace vivi::db
