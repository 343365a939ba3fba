#include "channel/channel_manager_client.h"

#include <utility>

#include "channel/xmlrpc_reply.h"
#include "channel/xmlrpc_request.h"

namespace vivi::channel {
namespace {

// Reads the availability of the last day entry that carries an "avail" member; a reply
// without one gives 0.
int AvailOfPayload(pugi::xml_node rooms) {
    int result = 0;
    for (pugi::xml_node member = NthElement(rooms, 0); member; member = member.next_sibling()) {
        if (member.type() != pugi::node_element) continue;
        pugi::xml_node days = NthElement(NthElement(NthElement(member, 1), 0), 0);
        for (pugi::xml_node day = NthElement(days, 0); day; day = day.next_sibling()) {
            if (day.type() != pugi::node_element) continue;
            pugi::xml_node fields = NthElement(day, 0);
            for (pugi::xml_node f = NthElement(fields, 0); f; f = f.next_sibling()) {
                if (f.type() != pugi::node_element) continue;
                if (Texto(NthElement(f, 0)) == "avail") {
                    result = StrToInt(Texto(NthElement(NthElement(f, 1), 0)));
                    break;
                }
            }
        }
    }
    return result;
}

}  // namespace

void TrazaChannel(Logger& log, std::uint8_t nivel, std::string_view texto) {
    log.EscribirLog(nivel, texto);
    log.EscribirLogChannel(nivel, texto);
}

ChannelManagerClient::ChannelManagerClient(Logger& log, ChannelManagerSettings settings)
    : log_(log), settings_(std::move(settings)) {}

// Only an XML-RPC result or fault is the channel manager's answer. An empty reply gets the
// call's own line and then, like every other reply that is no answer, leaves the call as
// ChannelSinRespuesta, so that its push is tried again.
void ChannelManagerClient::Contestada(const XmlRpcReply& reply, std::string_view vacia) {
    if (reply.forma() == XmlRpcReply::Forma::kVacia) {
        TrazaChannel(log_, kError, vacia);
        throw ChannelSinRespuesta("respuesta vacía");
    }
    if (settings_.respuestas != nullptr) ++*settings_.respuestas;
}

std::string ChannelManagerClient::EndpointUrl() const {
    return "https://" + settings_.host + "/xrws";
}

std::string ChannelManagerClient::AdquirirToken(
    const std::optional<ChannelCredentials>& cm_channel) {
    if (!cm_channel) return "-1";
    TrazaChannel(log_, kInfo, "* Adquiriendo token de conexión (acquire_token)");
    const std::string body =
        AcquireTokenBody(cm_channel->usr_hotel, cm_channel->pass_hotel, cm_channel->key_rizuru);
    XmlRpcReply reply(PostXml(cm_channel->url, body, settings_.http));
    Contestada(reply, "* No se ha recibido ningún token.");
    if (reply.forma() == XmlRpcReply::Forma::kMalConstruida) {
        TrazaChannel(log_, kError, "* Petición XML \"acquire_token\" mal construida");
        return "-1";
    }
    if (reply.Status() != 0) {
        TrazaChannel(log_, kError, "* Se ha producido un error en la petición de token: ");
        TrazaChannel(log_, kError, "* " + reply.Message());
        return "-1";
    }
    std::string token = Texto(reply.Payload());
    TrazaChannel(log_, kInfo, "* Token adquirido: " + token);
    return token;
}

int ChannelManagerClient::DisponibilidadChannel(int id_habitacion, int lcode, TDateTime dia,
                                                const std::string& token) {
    const std::string body = FetchRoomsValuesBody(token, lcode, dia, id_habitacion);
    XmlRpcReply reply(PostXml(EndpointUrl(), body, settings_.http));
    Contestada(reply, "* Se ha recibido una respuesta vacía (fetch_rooms_values)");
    if (reply.forma() == XmlRpcReply::Forma::kMalConstruida) {
        TrazaChannel(log_, kError, "Petición XML \"fetch_rooms_values\" mal construida");
        return -1;
    }
    if (!reply.HasValues()) return 0;
    if (reply.Status() != 0) {
        TrazaChannel(log_, kError,
                     "* Se ha producido un error en la descarga de la disponibilidad actual");
        TrazaChannel(log_, kError, "* " + reply.Message());
        return -1;
    }
    return AvailOfPayload(reply.Payload());
}

void ChannelManagerClient::ModificarDisponibilidad(int id_habitacion, int lcode, TDateTime dia,
                                                   int disponibilidad, const std::string& token) {
    const std::string room = std::to_string(id_habitacion);
    TrazaChannel(log_, kInfo,
                 "* Modificando disponibilidad de la habitación " + room + " ||  (update_avail)");
    const std::string body = UpdateAvailBody(token, lcode, dia, id_habitacion, disponibilidad);
    XmlRpcReply reply(PostXml(EndpointUrl(), body, settings_.http));
    Contestada(reply, "* Se ha recibido una respuesta vacía (update_avail)");
    if (reply.forma() == XmlRpcReply::Forma::kMalConstruida) {
        TrazaChannel(log_, kError, "* Petición XML \"update_avail\" mal construida");
        return;
    }
    if (reply.Status() != 0) {
        TrazaChannel(log_, kError,
                     "* Ha fallado el proceso de modificación de disponibilidad de la habitación " +
                         room + ")");
        TrazaChannel(log_, kError, "* " + reply.Message());
        return;
    }
    TrazaChannel(log_, kInfo,
                 "* La disponibilidad para la habitación " + room + " se han modificado con éxito");
}

int ChannelManagerClient::LiberarToken(const std::string& token) {
    TrazaChannel(log_, kInfo, "* Liberando token " + token + " (release_token)");
    XmlRpcReply reply(PostXml(EndpointUrl(), ReleaseTokenBody(token), settings_.http));
    Contestada(reply, "* Se ha recibido una respuesta vacía (release_token)");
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
}

}  // namespace vivi::channel
