/*
 * Reads room availability over a date range and tests it either for the whole stay or night by
 * night. LeerDisponibilidad picks the statement with or without a type filter, binds the query's
 * dates, optional type and own reservations, and feeds each row to Disponibilidad::Anadir. That
 * keeps the free rooms, the total of provisional lines and a net free count per type. CadaNoche
 * judges one read for the whole range first, and only on kDividir falls back to CadaNocheAParte,
 * which reads each night on its own.
 */
#include "catalog/disponibilidad/lecturas_disponibilidad.h"

#include <algorithm>

#include "catalog/disponibilidad/sentencias_disponibilidad.h"

namespace vivi::catalog {

// A row is either a free room, with HABITACION_ set, or a count of provisional lines for a type,
// with HABITACION_ NULL.
void Disponibilidad::Anadir(const db::Query& fila) {
    const auto tipo = fila.get<std::optional<std::string>>("TIPOHAB_");
    const auto habitacion = fila.get<std::optional<std::string>>("HABITACION_");
    if (habitacion) {
        // A room without a type is its own: no provisional line can take it.
        habitaciones_.push_back({*habitacion, tipo.value_or("")});
        // A room with no type is counted under the empty key.
        ++libres_tipo_[tipo.value_or("")];
        return;
    }
    const int lineas = static_cast<int>(fila.get<int64_t>("PROVISIONALES"));
    provisionales_ += lineas;
    // A provisional count without a type lowers only the total. 3 free rooms of type D and 1
    // provisional D line give LibresDelTipo("D") = 2 and Libres() = 2.
    if (tipo) libres_tipo_[*tipo] -= lineas;
}

// Codes are compared with db::MismoCodigo, not plain equality.
bool Disponibilidad::Libre(std::string_view habitacion) const {
    return std::any_of(habitaciones_.begin(), habitaciones_.end(),
                       [&](const Habitacion& h) { return db::MismoCodigo(h.codigo, habitacion); });
}

// This can go below zero: 2 free rooms and 3 provisional lines give -1.
int Disponibilidad::Libres() const {
    return static_cast<int>(habitaciones_.size()) - provisionales_;
}

// A type with no row read gives 0.
int Disponibilidad::LibresDelTipo(std::string_view tipo) const {
    const auto t = libres_tipo_.find(tipo);
    return t == libres_tipo_.end() ? 0 : t->second;
}

void AsignarConsultaDisponibilidad(db::Query& q, const ConsultaDisponibilidad& c) {
    q.SetDate("f1", c.entrada).SetDate("f2", c.salida);
    // Bound only when a type is given, matching the statement LeerDisponibilidad chose from the
    // same has_value test.
    if (c.tipo) q.SetString("TipoHabitacion_", *c.tipo);
    q.SetInteger("RESERVA_PROPIA", c.reserva_propia);
    q.SetInteger("RESERVAPROV_PROPIA", c.reservaprov_propia);
}

Disponibilidad LeerDisponibilidad(db::Transaction& tx, const ConsultaDisponibilidad& consulta) {
    db::Query q(tx);
    q.Add(sentencias::SqlHabitacionesLibres(consulta.tipo.has_value()));
    AsignarConsultaDisponibilidad(q, consulta);
    Disponibilidad d;
    for (q.Open(); !q.Eof(); q.Next()) d.Anadir(q);
    return d;
}

bool CadaNoche(db::Transaction& tx, const ConsultaDisponibilidad& consulta, int max_noches,
               const std::function<Veredicto(const Disponibilidad&)>& prueba) {
    switch (prueba(LeerDisponibilidad(tx, consulta))) {
        case Veredicto::kCumple:
            return true;
        case Veredicto::kNoCumple:
            return false;
        case Veredicto::kDividir:
            break;
    }
    // In split mode only kCumple passes a night; kNoCumple and kDividir on a single night both
    // count as failure.
    return CadaNocheAParte(tx, consulta, max_noches, [&](const Disponibilidad& d) {
        return prueba(d) == Veredicto::kCumple;
    });
}

bool CadaNocheAParte(db::Transaction& tx, const ConsultaDisponibilidad& consulta, int max_noches,
                     const std::function<bool(const Disponibilidad&)>& noche) {
    const int desde = DateOf(consulta.entrada);
    const int hasta = DateOf(consulta.salida);
    // Only ranges of 2 to max_noches nights are split; others fail. Entry on day 100 and exit on
    // day 103 read nights 100, 101 and 102 one by one, stopping at the first night that fails.
    if (hasta - desde <= 1 || hasta - desde > max_noches) return false;
    ConsultaDisponibilidad una = consulta;
    for (int dia = desde; dia < hasta; ++dia) {
        una.entrada = dia;
        una.salida = dia + 1;
        if (!noche(LeerDisponibilidad(tx, una))) return false;
    }
    return true;
}

}  // namespace vivi::catalog
