#pragma once

#include "core/db/attachment.h"
#include "core/service/servicios_hotel.h"

namespace vivi::channel {

// What every reservation save calls once its own work is committed and the booking lock
// released: queues the push of the reservation's nights to the channel manager and
// returns at once, so the save's client never waits on the network. The push runs later
// on the service's queue (ServiciosHotel::Envios), in the order the saves came, one at a
// time, on an attachment and a read-only transaction of its own opened when it starts,
// so it counts free rooms as committed then. It goes further only when the hotel works
// with a channel manager (CONFIG option ChannelManager above 0 and the first CM_CHANNEL
// row's TIPO_RECEPCION below 2). reserva is the number just saved, in the provisional
// table when provisional is true; 0 (a save that failed) pushes nothing. Whatever fails,
// a push dropped from a full queue or abandoned when the service stops included, is
// logged to both logs and goes no further: the save's result stands.
void ActualizarChannel(ServiciosHotel& servicios, int reserva, bool provisional) noexcept;

// The same push of a firm reservation of the database that bd names (a staff call's
// chosen database, which need not be the one of BD).
void ActualizarChannel(ServiciosHotel& servicios, db::ConnectParams bd, int reserva) noexcept;

}  // namespace vivi::channel
