#pragma once

#include <cstddef>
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

// Walks the lines read by LeerDisponibilidad and, night by night, lowers the channel
// manager's availability of each channel room of the type to the hotel's own free count
// when the channel offers more; it never raises it. A count below zero is sent as 0. Every
// group of lines gets a token of its own, released after its last night. The walk goes a
// night at a time (Paso), so that the pushes that run side by side take turns at the
// channel manager; since it only ever lowers a figure, a night that a later push has sent
// since gets no higher count from this one.
// Writes the banner to the channel log and the trace to both logs, through traza, whose
// held lines it lets go once the channel manager has taken a lower figure. An answer that
// refuses a call is logged and the walk goes on (the client tells its Contestaciones); a
// token that stops working part way ("Invalid token" once it has carried a whole night)
// is released and replaced, and the walk goes on from the night it reached. Throws (no
// answer, an address that cannot be used) and stops at the first error, after releasing
// the token in use. The caller checks both addresses before a token is taken
// (ChannelManagerClient::ComprobarDirecciones).
class RecorridoChannel {
  public:
    // Writes the banner.
    RecorridoChannel(TrazaEnvio& traza, ChannelManagerClient& client,
                     std::vector<NochesLinea> lineas, std::optional<ChannelCredentials> cm_channel,
                     int lcode);
    // One night, after the token of its line if it has none yet, and that token's release
    // after the line's last night. False once the walk is over.
    bool Paso();
    // Releases the token in use, if any, whatever comes of it (an error or a stop cuts the
    // walk short).
    void Abandonar() noexcept;
    // The token whose release got no answer, if any: it is still open.
    const std::optional<std::string>& SinLiberar() const { return sin_liberar_; }

  private:
    void AjustarNoche(const NochesLinea& linea);
    // The night's count, and the lower figure if the channel shows more.
    void Noche(const NochesLinea& linea);
    void Liberar();

    TrazaEnvio& traza_;
    ChannelManagerClient& client_;
    const std::optional<ChannelCredentials> cm_channel_;
    const int lcode_;
    std::vector<NochesLinea> lineas_;
    std::size_t linea_ = 0;
    std::size_t noche_ = 0;  // of the line walked
    std::optional<std::string> token_;  // of the line walked; "-1": refused
    bool token_probado_ = false;        // the token has carried a whole night
    std::optional<std::string> sin_liberar_;
};

}  // namespace vivi::channel
