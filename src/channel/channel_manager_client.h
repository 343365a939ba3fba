#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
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

// What the channel manager answered to the calls of one push: how many answers (XML-RPC
// results or faults, read whole), and the first that refused what the push asked for: a
// fault or an error status to acquire_token, fetch_rooms_values or update_avail (a
// refused release_token leaves nothing undone). Thread-safe.
class Contestaciones {
  public:
    void Respuesta();
    // Keeps the first refusal's reason.
    void Rechazo(std::string motivo);
    int respuestas() const;
    std::optional<std::string> rechazo() const;

  private:
    mutable std::mutex mu_;
    int respuestas_ = 0;
    std::optional<std::string> rechazo_;
};

// fetch_rooms_values or update_avail answered "-100 Invalid token": the token has stopped
// working (it expired, say). The answer's lines are logged and it is counted as an
// answer, not yet as a refusal: the caller may go on with a new token, or tell the refusal
// (ChannelManagerClient::Rechazo) with what() as its reason.
class TokenInvalido : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The error status of an invalid token.
inline constexpr int kTokenInvalido = -100;

struct ChannelManagerSettings {
    // "host" or "host:port" of the fixed endpoint https://HOST/xrws.
    std::string host = std::string(kDefaultChannelHost);
    HttpOptions http;
    // When set, told of every answer and refusal, so a caller can tell a channel manager
    // that answered from one that never did, and one that refused the push.
    Contestaciones* contestaciones = nullptr;
};

// Writes a trace line of the channel-manager push to both logs.
void TrazaChannel(Logger& log, std::uint8_t nivel, std::string_view texto);

// The four XML-RPC calls of the availability push. Stateless: every call makes its own
// HTTP request, so one client serves several threads at once (the logger must too), unless
// its settings' http.sesion keeps one handle for its requests.
// An answer (an XML-RPC result or fault) is logged and turned into the result below; a
// fault or an error status is also told to the settings' Contestaciones as a refusal. A
// call that gets no answer (a transport failure, an HTTP error status, an empty reply, one
// that is not an XML-RPC document or whose numbers do not convert) throws
// ChannelSinRespuesta, after the call's line for an empty one; a request to an address
// that cannot be used throws ChannelError before anything is sent.
class ChannelManagerClient {
  public:
    ChannelManagerClient(Logger& log, ChannelManagerSettings settings);

    // The token, or "-1". With no CM_CHANNEL row nothing is sent or logged.
    std::string AdquirirToken(const std::optional<ChannelCredentials>& cm_channel);
    // The channel's availability of the room on the day; -1 on a malformed or failure
    // reply; 0 when the reply holds no day. Throws TokenInvalido for an invalid token.
    int DisponibilidadChannel(int id_habitacion, int lcode, TDateTime dia,
                              const std::string& token);
    // Whether the channel manager took the new figure. Throws TokenInvalido for an
    // invalid token.
    bool ModificarDisponibilidad(int id_habitacion, int lcode, TDateTime dia, int disponibilidad,
                                 const std::string& token);
    // 0 on success, -1 otherwise. While the settings' cancel flag is set (the service
    // stops), the release is still sent, on a short time-out of its own, so that a stop
    // leaves no token open.
    int LiberarToken(const std::string& token);
    // Tells the settings' Contestaciones of a refusal (see TokenInvalido).
    void Rechazo(std::string motivo);

    std::string EndpointUrl() const;
    // Throws ChannelError when the endpoint's address or the token's (CM_CHANNEL.URL)
    // cannot be used, so that a push finds out before it sends anything, and takes no token
    // that it could not release.
    void ComprobarDirecciones(const std::optional<ChannelCredentials>& cm_channel) const;

  private:
    template <typename Leer>
    auto Llamar(const HttpOptions& http, const std::string& url, const std::string& body,
                std::string_view vacia,
                Leer&& leer);
    void Rechazada(std::string_view metodo, const XmlRpcReply& reply);
    // Throws TokenInvalido when the reply says the token is not valid.
    void TokenValido(std::string_view metodo, const XmlRpcReply& reply);

    Logger& log_;
    ChannelManagerSettings settings_;
};

}  // namespace vivi::channel
