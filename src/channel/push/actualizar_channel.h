#pragma once

#include "core/db/transaction.h"
#include "core/service/servicios_hotel.h"

namespace vivi::channel {

// What every reservation save calls once its own work is committed and the booking lock
// released: pushes the reservation's nights to the channel manager when the hotel works
// with one (CONFIG option ChannelManager above 0 and the first CM_CHANNEL row's
// TIPO_RECEPCION below 2). reserva is the number just saved, in the provisional table when
// provisional is true; 0 (a save that failed) pushes nothing. Runs on an attachment and a
// read-only transaction of its own. Whatever fails is logged to both logs and goes no
// further: the save's result stands.
void ActualizarChannel(ServiciosHotel& servicios, int reserva, bool provisional) noexcept;

// The same push of a firm reservation of the database that tx works on (a staff call's
// chosen database), read through tx, so tx's own pending rows count.
void ActualizarChannel(ServiciosHotel& servicios, db::Transaction& tx, int reserva) noexcept;

}  // namespace vivi::channel
