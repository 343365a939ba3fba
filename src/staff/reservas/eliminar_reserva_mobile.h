#pragma once

#include <string>

#include "core/http/call_context.h"

namespace vivi::staff {

// Deletes a firm reservation whole: its rooms, its prices by day, its deposits and its
// header, in one transaction (a number drawn again later must not find rows of the
// deleted one). Needs a validated user with the right to delete reservations. True when
// the deletion was committed, also for a number that names no reservation; on failure
// nothing is deleted, `error` holds the reason and the log the failure.
bool EliminarReservaMobile(http::CallContext& ctx, int reserva_, std::string& error);

}  // namespace vivi::staff
