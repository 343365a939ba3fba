/*
 * Runs the channel manager's four XML-RPC calls of an availability push: acquire_token,
 * fetch_rooms_values, update_avail and release_token. Each method builds its request body and
 * hands it to Llamar, which posts it and passes the reply to a lambda. The lambda checks whether
 * the reply is malformed, then checks its status, then logs it through TrazaChannel and turns it
 * into the method's result. Answers and refusals go to the Contestaciones named by the settings,
 * which a mutex guards and which keeps only the first refusal. The call that releases the token
 * reports no refusals, and it still gets out while the service is stopping.
 */
#include "channel/channel_manager_client.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>

#include "channel/xmlrpc_reply.h"
#include "channel/xmlrpc_request.h"

namespace vivi::channel {
namespace {

// Reads the availability of the last day entry that carries an "avail" member; a reply
// without one gives 0.
int AvailOfPayload(pugi::xml_node rooms) {
    // Stays 0 when no field is named "avail"; each later match overwrites the earlier one, so the
    // last day that has one decides the result.
    int result = 0;
    for (pugi::xml_node member = NthElement(rooms, 0); member; member = member.next_sibling()) {
        if (member.type() != pugi::node_element) continue;
        // The day list is the member's second child, then its first child, then that child's first
        // child; NthElement is chained even where a level is missing.
        pugi::xml_node days = NthElement(NthElement(NthElement(member, 1), 0), 0);
        for (pugi::xml_node day = NthElement(days, 0); day; day = day.next_sibling()) {
            if (day.type() != pugi::node_element) continue;
            pugi::xml_node fields = NthElement(day, 0);
            for (pugi::xml_node f = NthElement(fields, 0); f; f = f.next_sibling()) {
                if (f.type() != pugi::node_element) continue;
                if (Texto(NthElement(f, 0)) == "avail") {
                    result = StrToInt(TextoValor(NthElement(f, 1)));
                    // Leaves only this day's field loop; the next days are still read.
                    break;
                }
            }
        }
    }
    return result;
}

// At most this much of a channel manager's own text goes into a reason, cut where a UTF-8
// character begins.
constexpr std::size_t kTextoMotivo = 200;

// Cuts at a byte boundary that is not inside a character. For example, with 250 bytes where byte
// 200 is a continuation byte (10xxxxxx), fin steps back to the lead byte and the cut falls before
// it. The appended ellipsis adds three bytes past the limit.
std::string Recortado(std::string texto) {
    if (texto.size() <= kTextoMotivo) return texto;
    std::size_t fin = kTextoMotivo;
    while (fin > 0 && (static_cast<unsigned char>(texto[fin]) & 0xC0) == 0x80) --fin;
    texto.resize(fin);
    return texto + "…";
}

// The reason, for the push's log, of a call that the channel manager refused.
std::string MotivoRechazo(std::string_view metodo, const XmlRpcReply& reply) {
    // Gives text such as "update_avail respondió con el error -100: …", with the method name
    // first.
    std::string motivo(metodo);
    if (reply.forma() == XmlRpcReply::Forma::kMalConstruida) {
        const std::string texto = reply.TextoFallo();
        motivo += " respondió con un fallo XML-RPC";
        if (!texto.empty()) motivo += ": " + Recortado(texto);
    } else {
        motivo += " respondió con el error " + std::to_string(reply.Status()) + ": " +
                  Recortado(reply.Message());
    }
    return motivo;
}

// A stop sends the release of the token in use all the same, on this time-out at most (a
// stop with every push that runs holding a token waits 8 of them at the most).
constexpr std::chrono::milliseconds kLiberarAlParar{1000};

}  // namespace

// Each trace line goes first to the general log, then to the channel log.
void TrazaChannel(Logger& log, std::uint8_t nivel, std::string_view texto) {
    log.EscribirLog(nivel, texto);
    log.EscribirLogChannel(nivel, texto);
}

void Contestaciones::Respuesta() {
    std::lock_guard lock(mu_);
    ++respuestas_;
}

void Contestaciones::Rechazo(std::string motivo) {
    std::lock_guard lock(mu_);
    // Later refusals are dropped, so the reason reported is the first one a push met.
    if (!rechazo_) rechazo_ = std::move(motivo);
}

int Contestaciones::respuestas() const {
    std::lock_guard lock(mu_);
    return respuestas_;
}

std::optional<std::string> Contestaciones::rechazo() const {
    std::lock_guard lock(mu_);
    return rechazo_;
}

ChannelManagerClient::ChannelManagerClient(Logger& log, ChannelManagerSettings settings)
    : log_(log), settings_(std::move(settings)) {}

// Only an XML-RPC result or fault, read whole by `leer`, is the channel manager's answer.
// An empty reply gets the call's own line and then, like every other reply that is no
// answer, leaves the call as ChannelSinRespuesta, so that its push is tried again.
template <typename Leer>
auto ChannelManagerClient::Llamar(const HttpOptions& http, const std::string& url,
                                  const std::string& body,
                                  std::string_view vacia, Leer&& leer) {
    // PostXml throws for transport failures, HTTP error statuses and non-XML types before any
    // reply object exists.
    const XmlRpcReply reply(PostXml(url, body, http));
    if (reply.forma() == XmlRpcReply::Forma::kVacia) {
        TrazaChannel(log_, kError, vacia);
        // An empty reply is thrown as ChannelSinRespuesta and is not counted, so the push treats
        // it as no answer.
        throw ChannelSinRespuesta("respuesta vacía");
    }
    // An answer is counted only once leer has returned, or has thrown TokenInvalido. Any other
    // exception from leer leaves the call uncounted.
    const auto contestada = [this] {
        if (settings_.contestaciones != nullptr) settings_.contestaciones->Respuesta();
    };
    try {
        auto resultado = leer(reply);
        contestada();
        return resultado;
    } catch (const TokenInvalido&) {
        contestada();
        // The exception is rethrown after counting, so the caller still sees the invalid token.
        throw;
    }
}

void ChannelManagerClient::Rechazada(std::string_view metodo, const XmlRpcReply& reply) {
    Rechazo(MotivoRechazo(metodo, reply));
}

void ChannelManagerClient::Rechazo(std::string motivo) {
    if (settings_.contestaciones != nullptr) settings_.contestaciones->Rechazo(std::move(motivo));
}

void ChannelManagerClient::TokenValido(std::string_view metodo, const XmlRpcReply& reply) {
    // Only status -100 is treated this way; other error statuses go on to Rechazada.
    if (reply.Status() == kTokenInvalido) throw TokenInvalido(MotivoRechazo(metodo, reply));
}

std::string ChannelManagerClient::EndpointUrl() const {
    return "https://" + settings_.host + "/xrws";
}

void ChannelManagerClient::ComprobarDirecciones(
    const std::optional<ChannelCredentials>& cm_channel) const {
    ComprobarDireccion(EndpointUrl());
    if (cm_channel) ComprobarDireccion(cm_channel->url);
}

std::string ChannelManagerClient::AdquirirToken(
    const std::optional<ChannelCredentials>& cm_channel) {
    // With no CM_CHANNEL row, nothing is logged or sent, and "-1" is the same result a refused
    // token gives.
    if (!cm_channel) return "-1";
    TrazaChannel(log_, kInfo, "* Adquiriendo token de conexión (acquire_token)");
    const std::string body =
        AcquireTokenBody(cm_channel->usr_hotel, cm_channel->pass_hotel, cm_channel->key_rizuru);
    return Llamar(
        settings_.http, cm_channel->url, body, "* No se ha recibido ningún token.",
        [&](const XmlRpcReply& reply) -> std::string {
            // A malformed reply is checked before Status(), so its fault is reported by
            // MotivoRechazo's fault branch.
            if (reply.forma() == XmlRpcReply::Forma::kMalConstruida) {
                TrazaChannel(log_, kError, "* Petición XML \"acquire_token\" mal construida");
                Rechazada("acquire_token", reply);
                return "-1";
            }
            if (reply.Status() != 0) {
                TrazaChannel(log_, kError, "* Se ha producido un error en la petición de token: ");
                TrazaChannel(log_, kError, "* " + reply.Message());
                Rechazada("acquire_token", reply);
                return "-1";
            }
            std::string token = reply.Message();
            TrazaChannel(log_, kInfo, "* Token adquirido: " + token);
            return token;
        });
}

int ChannelManagerClient::DisponibilidadChannel(int id_habitacion, int lcode, TDateTime dia,
                                                const std::string& token) {
    const std::string body = FetchRoomsValuesBody(token, lcode, dia, id_habitacion);
    return Llamar(settings_.http, EndpointUrl(), body,
                  "* Se ha recibido una respuesta vacía (fetch_rooms_values)",
                  [&](const XmlRpcReply& reply) {
                      if (reply.forma() == XmlRpcReply::Forma::kMalConstruida) {
                          TrazaChannel(log_, kError,
                                       "Petición XML \"fetch_rooms_values\" mal construida");
                          Rechazada("fetch_rooms_values", reply);
                          return -1;
                      }
                      // A reply that holds no values gives 0 before its status is looked at.
                      if (!reply.HasValues()) return 0;
                      if (reply.Status() != 0) {
                          TrazaChannel(log_, kError,
                                       "* Se ha producido un error en la descarga de la "
                                       "disponibilidad actual");
                          TrazaChannel(log_, kError, "* " + reply.Message());
                          // TokenValido runs before Rechazada, so an invalid token throws without
                          // recording a refusal; the caller decides whether it becomes one.
                          TokenValido("fetch_rooms_values", reply);
                          Rechazada("fetch_rooms_values", reply);
                          return -1;
                      }
                      // Reached only with status 0, which means the day's figure came back.
                      return AvailOfPayload(reply.Payload());
                  });
}

bool ChannelManagerClient::ModificarDisponibilidad(int id_habitacion, int lcode, TDateTime dia,
                                                   int disponibilidad, const std::string& token) {
    const std::string room = std::to_string(id_habitacion);
    TrazaChannel(log_, kInfo,
                 "* Modificando disponibilidad de la habitación " + room + " ||  (update_avail)");
    const std::string body = UpdateAvailBody(token, lcode, dia, id_habitacion, disponibilidad);
    return Llamar(
        settings_.http, EndpointUrl(), body, "* Se ha recibido una respuesta vacía (update_avail)",
        [&](const XmlRpcReply& reply) {
            if (reply.forma() == XmlRpcReply::Forma::kMalConstruida) {
                TrazaChannel(log_, kError, "* Petición XML \"update_avail\" mal construida");
                Rechazada("update_avail", reply);
                return false;
            }
            if (reply.Status() != 0) {
                TrazaChannel(log_, kError,
                             "* Ha fallado el proceso de modificación de disponibilidad de "
                             "la habitación " +
                                 room + ")");
                TrazaChannel(log_, kError, "* " + reply.Message());
                TokenValido("update_avail", reply);
                Rechazada("update_avail", reply);
                return false;
            }
            TrazaChannel(
                log_, kInfo,
                "* La disponibilidad para la habitación " + room + " se han modificado con éxito");
            return true;
        });
}

int ChannelManagerClient::LiberarToken(const std::string& token) {
    TrazaChannel(log_, kInfo, "* Liberando token " + token + " (release_token)");
    // Works on a copy, so the shortened limits apply only to this release and not to the settings.
    HttpOptions http = settings_.http;
    // When the cancel flag is already set, Cancelada would abort the transfer at once. Dropping
    // the flag lets the release go out, and the time-outs are capped instead. For example, 10000
    // ms and 30000 ms both become 1000 ms.
    if (http.cancelar != nullptr && http.cancelar->load()) {
        http.cancelar = nullptr;
        http.connect_timeout = std::min(http.connect_timeout, kLiberarAlParar);
        http.timeout = std::min(http.timeout, kLiberarAlParar);
    }
    return Llamar(
        http, EndpointUrl(), ReleaseTokenBody(token),
        "* Se ha recibido una respuesta vacía (release_token)", [&](const XmlRpcReply& reply) {
            // No Rechazada here: a refused release leaves nothing of the push undone, so
            // Contestaciones is not told.
            if (reply.forma() == XmlRpcReply::Forma::kMalConstruida) {
                TrazaChannel(log_, kError, "Petición XML \"release_token\" mal construida");
                return -1;
            }
            if (reply.Status() != 0) {
                TrazaChannel(log_, kError,
                             "* Se ha producido un error en la liberación del token " + token);
                TrazaChannel(log_, kError, "* " + reply.Message());
                return -1;
            }
            TrazaChannel(log_, kInfo, "* Se ha liberado con éxito el token " + token);
            return 0;
        });
}

}  // namespace vivi::channel
