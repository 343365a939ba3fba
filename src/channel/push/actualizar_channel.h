#pragma once

#include "core/db/attachment.h"
#include "core/service/servicios_hotel.h"

namespace vivi::channel {

// What every reservation save calls once its own work is committed and the booking lock
// released: queues the push of the reservation's nights to the channel manager and
// returns at once, so the save's client never waits on the network. The push is written
// to the service's journal of pending pushes before this returns and leaves it once it
// has run, so a full queue, a stop, the daily restart or a crash loses none (see
// ColaEnvios); a reservation whose push is still waiting to start is not queued twice. The
// push runs later on the service's queue (ServiciosHotel::Envios), in the order the saves
// came, one at a time, on an attachment and a read-only transaction of its own opened
// when it starts, so it counts free rooms as committed then. It goes further only when
// the hotel works with a channel manager (CONFIG option ChannelManager above 0 and the
// first CM_CHANNEL row's TIPO_RECEPCION below 2). reserva is the number just saved, in
// the provisional table when provisional is true; 0 (a save that failed) pushes nothing.
// Whatever fails is logged to both logs and goes no further: the save's result stands. A
// push that ran and failed is not tried again; one cut short by a stop runs again after
// the next start.
void ActualizarChannel(ServiciosHotel& servicios, int reserva, bool provisional) noexcept;

// The same push of a firm reservation of the database that bd names (a staff call's
// chosen database, which need not be the one of BD). The journal keeps the database's
// name alone: the push attaches as the service's user.
void ActualizarChannel(ServiciosHotel& servicios, const db::ConnectParams& bd,
                       int reserva) noexcept;

// Queues the pushes that the journal kept from before the start (the service calls it
// once, before it takes calls).
void ReanudarEnvios(ServiciosHotel& servicios);

}  // namespace vivi::channel
