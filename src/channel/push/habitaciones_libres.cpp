#include "channel/push/habitaciones_libres.h"

#include "core/db/query.h"

namespace vivi::channel {
namespace {

constexpr std::string_view kSelectHabitacionesLibres[] = {
    "SELECT COUNT(*) AS N",
    "FROM HABITACION H LEFT OUTER JOIN TIPOHAB T ON H.tipohab_=T.tipohab_",
    "WHERE H.tipohab_ = :TipoHabitacion_",
    "AND habitacion_ NOT IN",
    "(SELECT DISTINCT D.habitacion_",
    "FROM reserva_vestora R, detallereserva_vestora D",
    "WHERE R.reserva_=D.reserva_ AND (D.fechain<:f2 AND D.fechaout>:f1) AND (R.ANULADA='N' OR "
    "R.ANULADA IS NULL))",
    "AND HABITACION_ NOT IN ",
    "(SELECT DISTINCT B.HABITACION_ FROM BLOQUEO_HABITACION B ",
    "WHERE (B.FECHA_INI<:f2 AND B.FECHA_FIN>:f1))",
};

constexpr std::string_view kSelectProvisionalesSinHabitacion[] = {
    "SELECT COUNT(*) AS N",
    "FROM detallereserva_provisional D JOIN RESERVA_PROVISIONAL R ON "
    "D.RESERVAPROV_=R.RESERVAPROV_",
    "WHERE D.fechain<:f2 AND D.fechaout>:f1 and d.habitacion_ is null",
    "AND D.tipohab_ = :TipoHabitacion_ AND (R.ANULADA='N' OR R.ANULADA IS NULL)",
};

template <size_t N>
int Contar(db::Transaction& tx, const std::string_view (&lineas)[N], std::string_view tipo,
           TDateTime desde, TDateTime hasta) {
    db::Query q(tx);
    for (std::string_view linea : lineas) q.Add(linea);
    q.SetString("TipoHabitacion_", tipo);
    q.SetDateTime("f1", desde);
    q.SetDateTime("f2", hasta);
    q.Open();
    return q.get<int>("N");
}

}  // namespace

int HabitacionesLibres(db::Transaction& tx, std::string_view tipo_habitacion, TDateTime desde,
                       TDateTime hasta) {
    return Contar(tx, kSelectHabitacionesLibres, tipo_habitacion, desde, hasta) -
           Contar(tx, kSelectProvisionalesSinHabitacion, tipo_habitacion, desde, hasta);
}

}  // namespace vivi::channel
