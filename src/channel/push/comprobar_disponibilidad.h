#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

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

struct LineaChannel {
    std::string tipo;
    TDateTime fechain = 0;
    TDateTime fechaout = 0;
    int id_habitacion = 0;
};

// Walks the room types and nights of the reservation and, night by night, lowers the
// channel manager's availability of each channel room of the type to the hotel's own
// free count when the channel offers more; it never raises it. A count below zero is
// sent as 0. Every group of lines gets a token of its own, released after its last night.
// The walk goes a night at a time (Paso), so that the pushes that run side by side take
// turns at the channel manager: each night's count is read from the database (through tx,
// read committed) when that night is sent, so a night that another push has sent since
// gets no older count from this one.
// Writes the banner to the channel log and the trace to both logs, through traza, whose
// held lines it lets go once the channel manager has taken a lower figure. An answer that
// refuses a call is logged and the walk goes on (the client tells its Contestaciones); a
// token that stops working part way ("Invalid token" once it has carried a whole night)
// is released and replaced, and the walk goes on from the night it reached. Throws
// (database errors, no answer, an address that cannot be used) and stops at the first
// error, after releasing the token in use. The caller checks both addresses before a token
// is taken (ChannelManagerClient::ComprobarDirecciones).
class RecorridoChannel {
  public:
    // Writes the banner and reads the reservation's lines.
    RecorridoChannel(TrazaEnvio& traza, ChannelManagerClient& client, db::Transaction& tx,
                     std::optional<ChannelCredentials> cm_channel, ReservaChannel reserva,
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
    void AjustarNoche(const LineaChannel& linea);
    // The night's count, and the lower figure if the channel shows more.
    void Noche(const LineaChannel& linea);
    void Liberar();

    TrazaEnvio& traza_;
    ChannelManagerClient& client_;
    db::Transaction& tx_;
    const std::optional<ChannelCredentials> cm_channel_;
    const int lcode_;
    std::vector<LineaChannel> lineas_;
    std::size_t linea_ = 0;
    TDateTime dia_ = 0;
    std::optional<std::string> token_;  // of the line walked; "-1": refused
    bool token_probado_ = false;        // the token has carried a whole night
    std::optional<std::string> sin_liberar_;
};

}  // namespace vivi::channel
