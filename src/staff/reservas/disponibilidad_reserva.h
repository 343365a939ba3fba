#pragma once

#include "core/db/query.h"
#include "core/http/values.h"

namespace vivi::staff {

// HabitacionesLibresReserva: true when every room of the record (DatosReserva) is free
// for its stay, false when a non-cancelled reservation of the database holds one of them
// on a night of it (a stay that ends on the arrival day, or starts on the departure day,
// does not clash). A room is tested over the header's stay and, where its own stay
// reaches beyond that, over its own nights too, since its own nights are what the save
// writes. Two rooms of the record that are the same room on a common night clash with
// each other. Room blocks, the rooms' availability flag and provisional reservations are
// not looked at. Runs its statements on q, in q's transaction; the caller holds the
// booking lock from this check to the commit of what it writes. Throws what the record's
// readers and the database throw.
bool HabitacionesLibresReserva(db::Query& q, const http::Json& datos);

}  // namespace vivi::staff
