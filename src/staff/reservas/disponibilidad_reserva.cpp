#include "staff/reservas/disponibilidad_reserva.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/codigos.h"
#include "staff/reservas/datos_reserva.h"

namespace vivi::staff {
namespace {

constexpr std::string_view kSelectOcupada =
    "SELECT FIRST 1 D.HABITACION_ FROM DETALLERESERVA_VESTORA D "
    "JOIN RESERVA_VESTORA R ON R.RESERVA_ = D.RESERVA_ "
    "WHERE D.FECHAIN < :FECHAOUT AND D.FECHAOUT > :FECHAIN "
    "AND (R.ANULADA = 'N' OR R.ANULADA IS NULL) "
    "AND D.HABITACION_ = :HABITACION";

struct Ocupacion {
    std::string habitacion;
    int desde = 0;    // first night tested against the database
    int hasta = 0;    // departure day tested against the database
    int entrada = 0;  // the room's own stay, as the save writes it
    int salida = 0;
};

bool Solapan(const Ocupacion& a, const Ocupacion& b) {
    return db::MismoCodigo(a.habitacion, b.habitacion) && a.entrada < b.salida &&
           b.entrada < a.salida;
}

bool Ocupada(db::Query& q, const Ocupacion& o) {
    q.Close();
    q.Clear();
    q.Add(kSelectOcupada);
    q.SetDate("FECHAIN", o.desde)
        .SetDate("FECHAOUT", o.hasta)
        .SetString("HABITACION", o.habitacion);
    q.Open();
    const bool ocupada = !q.Eof();
    q.Close();
    return ocupada;
}

}  // namespace

bool HabitacionesLibresReserva(db::Query& q, const http::Json& datos) {
    const EstanciaReserva estancia = LeerEstanciaReserva(datos);
    std::vector<Ocupacion> pedidas;
    for (const http::Json* h : HabitacionesDe(datos)) {
        const EstanciaHabitacion propia = LeerEstanciaHabitacion(*h);
        const int entrada = DateOf(propia.FECHA_ENTRADA);
        const int salida = DateOf(propia.FECHA_SALIDA);
        pedidas.push_back({TextoReserva(*h, "HABITACION_"),
                           std::min(DateOf(estancia.FECHAIN), entrada),
                           std::max(DateOf(estancia.FECHAOUT), salida), entrada, salida});
    }
    for (size_t i = 0; i < pedidas.size(); ++i) {
        for (size_t j = i + 1; j < pedidas.size(); ++j) {
            if (Solapan(pedidas[i], pedidas[j])) return false;
        }
        if (Ocupada(q, pedidas[i])) return false;
    }
    return true;
}

}  // namespace vivi::staff
