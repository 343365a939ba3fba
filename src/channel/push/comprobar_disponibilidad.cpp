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

RecorridoChannel::RecorridoChannel(TrazaEnvio& traza, ChannelManagerClient& client,
                                   db::Transaction& tx,
                                   std::optional<ChannelCredentials> cm_channel,
                                   ReservaChannel reserva, int lcode)
    : traza_(traza), client_(client), tx_(tx), cm_channel_(std::move(cm_channel)), lcode_(lcode) {
    for (std::string_view linea : kBanner) traza_.EscribirLogChannel(kInfo, linea);
    lineas_ = LeerLineas(tx_, reserva);
}

bool RecorridoChannel::Paso() {
    if (linea_ >= lineas_.size()) return false;
    const LineaChannel& linea = lineas_[linea_];
    if (!token_) {
        token_ = client_.AdquirirToken(cm_channel_);
        token_probado_ = false;
        dia_ = linea.fechain;
    }
    if (*token_ != "-1" && linea.fechaout > dia_) {
        traza_.NuevaNoche();
        try {
            AjustarNoche(linea);
        } catch (...) {
            // The channel manager keeps a session open per token: close it before the
            // error ends the push. A failing release must not hide the first error.
            Abandonar();
            throw;
        }
        dia_ = dia_ + 1;
        if (linea.fechaout > dia_) return true;
    }
    Liberar();
    ++linea_;
    return linea_ < lineas_.size();
}

void RecorridoChannel::AjustarNoche(const LineaChannel& linea) {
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

void RecorridoChannel::Noche(const LineaChannel& linea) {
    // More provisional lines than free rooms leave the count below zero; the channel
    // manager cannot hold less than nothing.
    const int libres = std::max(HabitacionesLibres(tx_, linea.tipo, dia_, dia_ + 1), 0);
    const int en_channel = client_.DisponibilidadChannel(linea.id_habitacion, lcode_, dia_, *token_);
    if (libres >= en_channel) return;
    TrazaChannel(traza_, kInfo,
                 "* Disminuyendo disponibilidad en el channel manager para la habitación con "
                 "ID " +
                     std::to_string(linea.id_habitacion) + " para el día " +
                     FormatDateTime("dd/mm/yyyy", dia_));
    // A change that the channel manager took is always in the log, whatever the try ends
    // in.
    if (client_.ModificarDisponibilidad(linea.id_habitacion, lcode_, dia_, libres, *token_)) {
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
