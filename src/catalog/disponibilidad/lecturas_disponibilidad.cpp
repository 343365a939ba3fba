#include "catalog/disponibilidad/lecturas_disponibilidad.h"

#include <algorithm>

#include "catalog/disponibilidad/sentencias_disponibilidad.h"

namespace vivi::catalog {

void Disponibilidad::Anadir(const db::Query& fila) {
    const auto tipo = fila.get<std::optional<std::string>>("TIPOHAB_");
    const auto habitacion = fila.get<std::optional<std::string>>("HABITACION_");
    if (habitacion) {
        // A room without a type is its own: no provisional line can take it.
        habitaciones_.push_back({*habitacion, tipo.value_or("")});
        ++libres_tipo_[tipo.value_or("")];
        return;
    }
    const int lineas = static_cast<int>(fila.get<int64_t>("PROVISIONALES"));
    provisionales_ += lineas;
    if (tipo) libres_tipo_[*tipo] -= lineas;
}

bool Disponibilidad::Libre(std::string_view habitacion) const {
    return std::any_of(habitaciones_.begin(), habitaciones_.end(),
                       [&](const Habitacion& h) { return db::MismoCodigo(h.codigo, habitacion); });
}

int Disponibilidad::Libres() const {
    return static_cast<int>(habitaciones_.size()) - provisionales_;
}

int Disponibilidad::LibresDelTipo(std::string_view tipo) const {
    const auto t = libres_tipo_.find(tipo);
    return t == libres_tipo_.end() ? 0 : t->second;
}

void AsignarConsultaDisponibilidad(db::Query& q, const ConsultaDisponibilidad& c) {
    q.SetDate("f1", c.entrada).SetDate("f2", c.salida);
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

namespace {

bool Probar(db::Transaction& tx, const ConsultaDisponibilidad& consulta, int max_noches,
            const std::function<Veredicto(const Disponibilidad&)>& prueba) {
    switch (prueba(LeerDisponibilidad(tx, consulta))) {
        case Veredicto::kCumple:
            return true;
        case Veredicto::kNoCumple:
            return false;
        case Veredicto::kDividir:
            break;
    }
    return CadaNocheDeLasMitades(tx, consulta, max_noches, prueba);
}

}  // namespace

bool CadaNoche(db::Transaction& tx, const ConsultaDisponibilidad& consulta, int max_noches,
               const std::function<Veredicto(const Disponibilidad&)>& prueba) {
    return Probar(tx, consulta, max_noches, prueba);
}

bool CadaNocheDeLasMitades(db::Transaction& tx, const ConsultaDisponibilidad& consulta,
                           int max_noches,
                           const std::function<Veredicto(const Disponibilidad&)>& prueba) {
    const int desde = DateOf(consulta.entrada);
    const int noches = DateOf(consulta.salida) - desde;
    if (noches <= 1 || noches > max_noches) return false;
    ConsultaDisponibilidad primera = consulta;
    ConsultaDisponibilidad segunda = consulta;
    primera.salida = segunda.entrada = desde + noches / 2;
    return Probar(tx, primera, max_noches, prueba) && Probar(tx, segunda, max_noches, prueba);
}

}  // namespace vivi::catalog
