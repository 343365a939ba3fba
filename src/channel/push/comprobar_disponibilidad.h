#pragma once

#include <optional>

#include "channel/channel_manager_client.h"
#include "channel/push/traza_envio.h"
#include "core/db/transaction.h"
#include "core/log/logger.h"

namespace vivi::channel {

// Which reservation changed: a firm one (its room lines) or a provisional one (its
// room-type lines), by its own number.
struct ReservaChannel {
    int numero = 0;
    bool provisional = false;
};

// Walks the room types and nights of the reservation and, night by night, lowers the
// channel manager's availability of each channel room of the type to the hotel's own
// free count when the channel offers more; it never raises it. A count below zero is
// sent as 0. Every group of lines gets a token of its own, released before the next.
// Writes the banner to the channel log and the trace to both logs, through traza, whose
// held lines it lets go once the channel manager has taken a lower figure. Reads through tx. An answer that refuses
// a call is logged and the push goes on (the client tells its Contestaciones). Throws
// (database errors, no answer, an address that cannot be used) and stops at the first
// error, after releasing the token that was in use; both addresses are checked before a
// token is taken, so that none is left where it could not be released.
void ComprobarDisponibilidadChannel(TrazaEnvio& traza, ChannelManagerClient& client,
                                    db::Transaction& tx,
                                    const std::optional<ChannelCredentials>& cm_channel,
                                    ReservaChannel reserva, int lcode);

}  // namespace vivi::channel
