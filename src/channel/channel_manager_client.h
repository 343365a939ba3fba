#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "channel/http_post.h"
#include "channel/xmlrpc_reply.h"
#include "core/log/logger.h"
#include "core/time/datetime.h"

namespace vivi::channel {

// Host of the channel manager's XML-RPC endpoint when the settings name none.
inline constexpr std::string_view kDefaultChannelHost = "wired.wubook.net";

// The hotel's access to the channel manager: the first row of CM_CHANNEL, read as text.
struct ChannelCredentials {
    std::string usr_hotel;   // USR_HOTEL
    std::string pass_hotel;  // PASS_HOTEL
    std::string key_rizuru;  // KEY_RIZURU
    std::string url;         // URL: where the token is requested
};

struct ChannelManagerSettings {
    // "host" or "host:port" of the fixed endpoint https://HOST/xrws.
    std::string host = std::string(kDefaultChannelHost);
    HttpOptions http;
    // When set, counts the channel manager's answers (its XML-RPC results and faults), so a
    // caller can tell a channel manager that answered from one that never did.
    std::atomic<int>* respuestas = nullptr;
};

// Writes a trace line of the channel-manager push to both logs.
void TrazaChannel(Logger& log, std::uint8_t nivel, std::string_view texto);

// The four XML-RPC calls of the availability push. Stateless: every call makes its own
// HTTP request, so one client serves several threads at once (the logger must too).
// An answer (an XML-RPC result or fault) is logged and turned into the result below. A
// call that gets no answer (a transport failure, an HTTP error status, an empty reply,
// one that is not an XML-RPC document) throws ChannelSinRespuesta, after the call's line
// for an empty one; a request that cannot be made, or a number of an answer that does not
// convert, throws ChannelError.
class ChannelManagerClient {
  public:
    ChannelManagerClient(Logger& log, ChannelManagerSettings settings);

    // The token, or "-1". With no CM_CHANNEL row nothing is sent or logged.
    std::string AdquirirToken(const std::optional<ChannelCredentials>& cm_channel);
    // The channel's availability of the room on the day; -1 on a malformed or failure
    // reply; 0 when the reply holds no day.
    int DisponibilidadChannel(int id_habitacion, int lcode, TDateTime dia,
                              const std::string& token);
    void ModificarDisponibilidad(int id_habitacion, int lcode, TDateTime dia, int disponibilidad,
                                 const std::string& token);
    // 0 on success, -1 otherwise.
    int LiberarToken(const std::string& token);

    std::string EndpointUrl() const;

  private:
    void Contestada(const XmlRpcReply& reply, std::string_view vacia);

    Logger& log_;
    ChannelManagerSettings settings_;
};

}  // namespace vivi::channel
