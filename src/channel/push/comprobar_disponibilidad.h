#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channel/channel_manager_client.h"
#include "channel/push/traza_envio.h"
#include "core/db/transaction.h"
#include "core/log/logger.h"
#include "core/time/datetime.h"

namespace vivi::channel {

// Which reservation changed: a firm one (its room lines) or a provisional one (its
// room-type lines), by its own number.
struct ReservaChannel {
    int numero = 0;
    bool provisional = false;
};

// One group of the reservation's lines (a room type and its dates) with the hotel's own
// free count of that type for each of its nights.
struct NochesLinea {
    int id_habitacion = 0;  // the channel room of the type
    std::vector<std::pair<TDateTime, int>> libres;
};

// The room types and nights of the reservation with their free counts, read through tx all
// at once: the push lets go of the database before it talks to the channel manager, which
// may take minutes. Throws DbError.
std::vector<NochesLinea> LeerDisponibilidad(db::Transaction& tx, ReservaChannel reserva);

// Walks those lines and, night by night, lowers the channel manager's availability of each
// channel room of the type to the hotel's own free count when the channel offers more; it
// never raises it. A count below zero is sent as 0. Every group of lines gets a token of
// its own, released before the next. Writes the banner to the channel log and the trace to
// both logs, through traza, whose held lines it lets go once the channel manager has taken
// a lower figure. An answer that refuses a call is logged and the push goes on (the client
// tells its Contestaciones). Throws (no answer) and stops at the first error, after
// releasing the token that was in use.
void ComprobarDisponibilidadChannel(TrazaEnvio& traza, ChannelManagerClient& client,
                                    const std::vector<NochesLinea>& lineas,
                                    const std::optional<ChannelCredentials>& cm_channel, int lcode);

}  // namespace vivi::channel
