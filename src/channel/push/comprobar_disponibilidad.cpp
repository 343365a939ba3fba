#include "channel/push/comprobar_disponibilidad.h"

#include <algorithm>
#include <string>
#include <string_view>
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

struct Linea {
    std::string tipo;
    TDateTime fechain = 0;
    TDateTime fechaout = 0;
    int id_habitacion = 0;
};

std::vector<Linea> LeerLineas(db::Transaction& tx, ReservaChannel reserva) {
    db::Query q(tx);
    if (reserva.provisional) {
        for (std::string_view l : kSelectLineasProvisionales) q.Add(l);
    } else {
        for (std::string_view l : kSelectLineasFirmes) q.Add(l);
    }
    q.SetInteger("RESERVA", reserva.numero);
    std::vector<Linea> lineas;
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

void AjustarNoches(TrazaEnvio& traza, ChannelManagerClient& client, const NochesLinea& linea,
                   int lcode, const std::string& token) {
    for (const auto& [dia, libres] : linea.libres) {
        const int en_channel = client.DisponibilidadChannel(linea.id_habitacion, lcode, dia, token);
        if (libres < en_channel) {
            TrazaChannel(traza, kInfo,
                         "* Disminuyendo disponibilidad en el channel manager para la "
                         "habitación con ID " +
                             std::to_string(linea.id_habitacion) + " para el día " +
                             FormatDateTime("dd/mm/yyyy", dia));
            // A change that the channel manager took is always in the log, whatever the try
            // ends in.
            if (client.ModificarDisponibilidad(linea.id_habitacion, lcode, dia, libres, token)) {
                traza.Soltar();
            }
        }
    }
}

}  // namespace

std::vector<NochesLinea> LeerDisponibilidad(db::Transaction& tx, ReservaChannel reserva) {
    std::vector<NochesLinea> noches;
    for (const Linea& linea : LeerLineas(tx, reserva)) {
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

void ComprobarDisponibilidadChannel(TrazaEnvio& traza, ChannelManagerClient& client,
                                    const std::vector<NochesLinea>& lineas,
                                    const std::optional<ChannelCredentials>& cm_channel,
                                    int lcode) {
    for (std::string_view linea : kBanner) traza.EscribirLogChannel(kInfo, linea);
    for (const NochesLinea& linea : lineas) {
        const std::string token = client.AdquirirToken(cm_channel);
        try {
            if (token != "-1") AjustarNoches(traza, client, linea, lcode, token);
        } catch (...) {
            // The channel manager keeps a session open per token: close it before the
            // error ends the push. A failing release must not hide the first error.
            try {
                client.LiberarToken(token);
            } catch (...) {
            }
            throw;
        }
        client.LiberarToken(token);
    }
}

}  // namespace vivi::channel
