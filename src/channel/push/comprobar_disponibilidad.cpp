#include "channel/push/comprobar_disponibilidad.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channel/push/habitaciones_libres.h"
#include "core/db/query.h"

namespace vivi::channel {
namespace {

constexpr std::string_view kBanner[] = {
    "**",
    "** ALTA O MODIFICACIÓN DE RESERVA PROCEDENTE DE WEB O MOBILE. **",
    "** COMPROBANDO DISPONIBILIDAD ACTUAL DEL CHANNEL MANAGER. **",
    "**",
};

constexpr std::string_view kSelectLineasFirmes[] = {
    "SELECT H.TIPOHAB_,DR.FECHAIN,DR.FECHAOUT,CMH.ID_HABITACION_ FROM DETALLERESERVA_VESTORA DR",
    "INNER JOIN HABITACION H ON DR.HABITACION_=H.HABITACION_",
    "INNER JOIN CM_HABITACION CMH ON CMH.TIPO_HAB_VESTORA = H.TIPOHAB_",
    "WHERE DR.RESERVA_=:RESERVA",
    "GROUP BY TIPOHAB_,FECHAIN,FECHAOUT,ID_HABITACION_",
};

// A provisional reservation holds room types, not rooms: its lines name the type.
constexpr std::string_view kSelectLineasProvisionales[] = {
    "SELECT D.TIPOHAB_,D.FECHAIN,D.FECHAOUT,CMH.ID_HABITACION_ FROM DETALLERESERVA_PROVISIONAL D",
    "INNER JOIN CM_HABITACION CMH ON CMH.TIPO_HAB_VESTORA = D.TIPOHAB_",
    "WHERE D.RESERVAPROV_=:RESERVA",
    "GROUP BY D.TIPOHAB_,D.FECHAIN,D.FECHAOUT,CMH.ID_HABITACION_",
};

struct LineaChannel {
    std::string tipo;
    TDateTime fechain = 0;
    TDateTime fechaout = 0;
    int id_habitacion = 0;
};

std::vector<LineaChannel> LeerLineas(db::Transaction& tx, ReservaChannel reserva) {
    db::Query q(tx);
    if (reserva.provisional) {
        for (std::string_view l : kSelectLineasProvisionales) q.Add(l);
    } else {
        for (std::string_view l : kSelectLineasFirmes) q.Add(l);
    }
    q.SetInteger("RESERVA", reserva.numero);
    std::vector<LineaChannel> lineas;
    for (q.Open(); !q.Eof(); q.Next()) {
        auto in = q.FieldByName("FECHAIN").AsOptionalDateTime();
        auto out = q.FieldByName("FECHAOUT").AsOptionalDateTime();
        // A line without dates has no nights; read as day 0 its arrival would walk every
        // night since 1899, one request each.
        if (!in || !out) continue;
        lineas.push_back({q.get<std::string>("TIPOHAB_"), *in, *out, q.get<int>("ID_HABITACION_")});
    }
    return lineas;
}

}  // namespace

std::vector<NochesLinea> LeerDisponibilidad(db::Transaction& tx, ReservaChannel reserva) {
    std::vector<NochesLinea> noches;
    for (const LineaChannel& linea : LeerLineas(tx, reserva)) {
        NochesLinea& leida = noches.emplace_back();
        leida.id_habitacion = linea.id_habitacion;
        for (TDateTime dia = linea.fechain; linea.fechaout > dia; dia = dia + 1) {
            // More provisional lines than free rooms leave the count below zero; the
            // channel manager cannot hold less than nothing.
            leida.libres.emplace_back(
                dia, std::max(HabitacionesLibres(tx, linea.tipo, dia, dia + 1), 0));
        }
    }
    return noches;
}

RecorridoChannel::RecorridoChannel(TrazaEnvio& traza, ChannelManagerClient& client,
                                   std::vector<NochesLinea> lineas,
                                   std::optional<ChannelCredentials> cm_channel, int lcode)
    : traza_(traza),
      client_(client),
      cm_channel_(std::move(cm_channel)),
      lcode_(lcode),
      lineas_(std::move(lineas)) {
    for (std::string_view linea : kBanner) traza_.EscribirLogChannel(kInfo, linea);
}

bool RecorridoChannel::Paso() {
    if (linea_ >= lineas_.size()) return false;
    const NochesLinea& linea = lineas_[linea_];
    if (!token_) {
        token_ = client_.AdquirirToken(cm_channel_);
        token_probado_ = false;
        noche_ = 0;
    }
    if (*token_ != "-1" && noche_ < linea.libres.size()) {
        traza_.NuevaNoche();
        try {
            AjustarNoche(linea);
        } catch (...) {
            // The channel manager keeps a session open per token: close it before the
            // error ends the push. A failing release must not hide the first error.
            Abandonar();
            throw;
        }
        ++noche_;
        if (noche_ < linea.libres.size()) return true;
    }
    Liberar();
    ++linea_;
    return linea_ < lineas_.size();
}

void RecorridoChannel::AjustarNoche(const NochesLinea& linea) {
    try {
        Noche(linea);
        token_probado_ = true;
        return;
    } catch (const TokenInvalido& e) {
        if (!token_probado_) {
            client_.Rechazo(e.what());
            return;
        }
    }
    // The token stopped working part way (it expired): a new one goes on from this night.
    Liberar();
    token_ = client_.AdquirirToken(cm_channel_);
    token_probado_ = false;
    if (*token_ == "-1") return;
    AjustarNoche(linea);
}

void RecorridoChannel::Noche(const NochesLinea& linea) {
    const auto& [dia, libres] = linea.libres[noche_];
    const int en_channel = client_.DisponibilidadChannel(linea.id_habitacion, lcode_, dia, *token_);
    if (libres >= en_channel) return;
    TrazaChannel(traza_, kInfo,
                 "* Disminuyendo disponibilidad en el channel manager para la habitación con "
                 "ID " +
                     std::to_string(linea.id_habitacion) + " para el día " +
                     FormatDateTime("dd/mm/yyyy", dia));
    // A change that the channel manager took is always in the log, whatever the try ends
    // in.
    if (client_.ModificarDisponibilidad(linea.id_habitacion, lcode_, dia, libres, *token_)) {
        traza_.Soltar();
    }
}

void RecorridoChannel::Liberar() {
    std::string token = std::move(*token_);
    token_.reset();
    try {
        client_.LiberarToken(token);
    } catch (const ChannelSinRespuesta&) {
        if (token != "-1") sin_liberar_ = std::move(token);
        throw;
    }
}

void RecorridoChannel::Abandonar() noexcept {
    if (!token_) return;
    // A refused token holds nothing open.
    if (*token_ == "-1") {
        token_.reset();
        return;
    }
    try {
        Liberar();
    } catch (...) {
    }
}

}  // namespace vivi::channel
