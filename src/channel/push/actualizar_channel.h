#pragma once

#include "core/db/attachment.h"
#include "core/service/servicios_hotel.h"

namespace vivi::channel {

// What every write of a reservation calls just before its commit: writes the push of the
// reservation's nights to the channel manager to the service's journal of pending pushes
// (on the disk when this returns) and returns it held. When the journal cannot take it (a
// full disk, a read-only file) this throws EnvioNoAnotado, and the write must roll back
// and fail as for any other error: a save answered OK always has its push in the file.
// The caller lets it go (destroys it) once its commit is done or rolled back; only then
// may the push run, so it never reads the
// reservation before the commit is visible, and a kill anywhere after this loses no push.
// A push whose write never committed finds its rows as they were (none, for a new
// reservation) and sends no more than that. The push runs later on the service's queue
// (ServiciosHotel::Envios), started in the order of the writes, a night at a time in turn
// with the other pushes that run, on an attachment and a read-committed read-only
// transaction of its own, so each night counts free rooms as committed when it is sent;
// the caller never waits on the network. A reservation whose push is
// still waiting is not queued twice. The push goes further only when the hotel works with
// a channel manager (CONFIG option ChannelManager above 0 and the first CM_CHANNEL row's
// TIPO_RECEPCION below 2). reserva is the reservation's number, in the provisional table
// when provisional is true; 0 journals nothing. Whatever fails is logged to both logs and
// goes no further: the caller's result stands (the push's own failures, and a hotel
// without its database, which has no save to push). Only a failure that can never pass
// ends a push: a database error that another try would meet again. A push that got no answer
// (whatever failed once a request was under way; a reply that is not an XML-RPC result or
// fault is none), that the channel manager refused (a fault or an error status to
// acquire_token, fetch_rooms_values or update_avail: the try still goes through every
// night), whose address of the settings or of CM_CHANNEL.URL cannot be used (it waits
// alone, as for refused credentials, until the administrator fixes it), or that met a
// database error that a later try may not meet (db::ErrorPasajero) is tried again later
// (see ColaEnvios); one whose answers all took, or whose rows are gone, is done; one cut
// short by a stop runs again after the next start.
[[nodiscard]] ColaEnvios::Retenido AnotarEnvio(ServiciosHotel& servicios, int reserva,
                                               bool provisional);

// The same push of a firm reservation of the database that bd names (a staff call's
// chosen database, which need not be the one of BD). The journal keeps the database's
// name alone: the push attaches as the service's user.
[[nodiscard]] ColaEnvios::Retenido AnotarEnvio(ServiciosHotel& servicios,
                                               const db::ConnectParams& bd, int reserva);

// Queues the pushes that the journal kept from before the start (the service calls it
// once, before it takes calls).
void ReanudarEnvios(ServiciosHotel& servicios);

}  // namespace vivi::channel
