#include "core/db/error_pasajero.h"

#include <algorithm>
#include <iterator>

namespace vivi::db {
namespace {

constexpr long kLockDirAccess = 335544992;  // isc_lock_dir_access

// The engine often reports the cause further down the list ("I/O error" first, then the
// operating system's), so any of its codes tells.

// The server cannot be reached, refused the connection or did not take it in time (the
// client then says "connection rejected by remote interface"), or the connection broke.
constexpr long kRed[] = {
    kNetworkError,
    335544421,  // isc_connect_reject
    335544722,  // isc_net_connect_err
    335544723,  // isc_net_connect_listen_err
    335544726,  // isc_net_read_err
    335544727,  // isc_net_write_err
    335544704,  // isc_net_lookup_err
    335544648,  // isc_conn_lost
    335544741,  // isc_lost_db_connection
};
// The file: missing, moved, unreadable for a while, its lock files out of reach.
constexpr long kFichero[] = {
    kIoError,
    335544375,  // isc_unavailable
    kLockDirAccess,
};
// The attachment gone; shut down, or a server stopping or starting: one that is stopping
// refuses new attachments with a login error for a moment before it stops listening.
constexpr long kParada[] = {
    335544324,  // isc_bad_db_handle: the attachment is gone
    335544528,  // isc_shutdown
    335544506,  // isc_shutinprog
    335544856,  // isc_att_shutdown
    335544971,  // isc_net_server_shutdown
    335544472,  // isc_login
    335544794,  // isc_cancelled
};
// Lock conflicts with another transaction.
constexpr long kConflicto[] = {
    kUpdateConflict,
    335544345,  // isc_lock_conflict
    335544510,  // isc_lock_timeout
    335544451,  // isc_update_conflict
};

// A row of another transaction under the key written: "violation of PRIMARY or UNIQUE KEY
// constraint", and the older form of the same.
constexpr long kClaveDuplicada[] = {
    kUniqueKey,
    335544349,  // isc_no_dup: attempt to store duplicate value in unique index
};

// The database's own files and pages, beyond the file that is missing or unreadable: the
// operation that failed and why, no room left, damage found.
constexpr long kFallosBase[] = {
    335544733,  // isc_io_create_err
    335544734,  // isc_io_open_err
    335544735,  // isc_io_close_err
    335544736,  // isc_io_read_err
    335544737,  // isc_io_write_err
    335544738,  // isc_io_delete_err
    335544739,  // isc_io_access_err
    335544819,  // isc_io_32bit_exceeded_err
    335544985,  // isc_out_of_temp_space
    335544675,  // isc_sort_err: its temporary files
    335544333,  // isc_bug_check: an internal consistency check failed
    335544335,  // isc_db_corrupt
    335544404,  // isc_corrupt
    335544405,  // isc_badpage: checksum error on a page
    335544650,  // isc_page_type_err
    335544346,  // isc_metadata_corrupt
};

template <typename Codes>
bool Alguno(const DbError& error, const Codes& codes) {
    return std::any_of(std::begin(codes), std::end(codes),
                       [&](long code) { return error.Has(code); });
}

}  // namespace

bool ErrorPasajero(const DbError& error) {
    return Alguno(error, kRed) || Alguno(error, kFichero) || Alguno(error, kParada) ||
           Alguno(error, kConflicto);
}

bool ErrorDeApertura(const DbError& error) {
    return (Alguno(error, kRed) || Alguno(error, kFichero)) && !Alguno(error, kParada) &&
           !error.Has(kAlreadyOpened);
}

bool ClaveOcupada(const DbError& error) {
    return Alguno(error, kClaveDuplicada) || Alguno(error, kConflicto);
}

bool FalloDeLaBase(const DbError& error) {
    return error.Has(kIoError) || error.Has(kLockDirAccess) || Alguno(error, kFallosBase);
}

}  // namespace vivi::db
