#include "catalog/disponibilidad/lecturas_disponibilidad.h"

#include "catalog/disponibilidad/sentencias_disponibilidad.h"
#include "core/db/query.h"

namespace vivi::catalog {
namespace {

void SetNoches(db::Query& q, TDateTime entrada, TDateTime salida,
               const std::optional<std::string>& tipo) {
    q.SetDate("f1", entrada).SetDate("f2", salida);
    if (tipo) q.SetString("TipoHabitacion_", *tipo);
}

}  // namespace

std::vector<std::string> LeerHabitacionesLibres(db::Transaction& tx, TDateTime entrada,
                                                TDateTime salida,
                                                const std::optional<std::string>& tipo,
                                                std::optional<int> reserva_propia) {
    db::Query q(tx);
    q.Add(sentencias::SqlHabitacionesLibres(tipo.has_value()));
    SetNoches(q, entrada, salida, tipo);
    q.SetInteger("RESERVA_PROPIA", reserva_propia);
    std::vector<std::string> habitaciones;
    for (q.Open(); !q.Eof(); q.Next()) habitaciones.push_back(q.get<std::string>("HABITACION_"));
    return habitaciones;
}

int ContarProvisionalesSinHabitacion(db::Transaction& tx, TDateTime entrada, TDateTime salida,
                                     const std::optional<std::string>& tipo,
                                     std::optional<int> reservaprov_propia) {
    db::Query q(tx);
    q.Add(sentencias::SqlProvisionalesSinHabitacion(tipo.has_value()));
    SetNoches(q, entrada, salida, tipo);
    q.SetInteger("RESERVAPROV_PROPIA", reservaprov_propia);
    q.Open();
    return q.get<int>("PROVISIONALES");
}

}  // namespace vivi::catalog
