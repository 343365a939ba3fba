#pragma once

#include <string>
#include <string_view>
#include <utility>

// The statements of the free-room counts: the booking engine's, the staff app's list and the
// push to the channel manager ask the one question with these texts. They live in a header
// of their own because the benchmark's database ceiling (bench/bd) must run these very texts:
// a copy would drift.
namespace vivi::catalog::sentencias {

// Rooms that no live firm line and no block holds during the stay [:f1, :f2).
// :RESERVA_PROPIA (NULL for none) is a firm reservation being rewritten, whose own lines
// leave their rooms free. NOT EXISTS rather than NOT IN: a firm line or block without a
// room (HABITACION_ NULL) would make NOT IN unknown for every room and leave the whole
// hotel taken.
inline constexpr std::string_view kHabitacionesLibres = "SELECT H.HABITACION_ FROM HABITACION H";
// The type is asked before the lines and blocks: Firebird tests the conditions in the order
// written, so the rooms of other types are never looked up (on a hotel of 80 rooms in 12
// types, a seventh of the page reads).
inline constexpr std::string_view kHabitacionesLibresDelTipo =
    "WHERE H.TIPOHAB_ = :TipoHabitacion_ AND";
inline constexpr std::string_view kHabitacionesLibresTodas = "WHERE";
inline constexpr std::string_view kHabitacionesSinOcupar[] = {
    "NOT EXISTS (SELECT 1 FROM DETALLERESERVA_VESTORA D",
    "  JOIN RESERVA_VESTORA R ON R.RESERVA_=D.RESERVA_",
    "  WHERE D.HABITACION_=H.HABITACION_ AND D.FECHAIN<:f2 AND D.FECHAOUT>:f1",
    "  AND (R.ANULADA='N' OR R.ANULADA IS NULL)",
    "  AND R.RESERVA_ IS DISTINCT FROM :RESERVA_PROPIA)",
    "AND NOT EXISTS (SELECT 1 FROM BLOQUEO_HABITACION B",
    "  WHERE B.HABITACION_=H.HABITACION_ AND B.FECHA_INI<:f2 AND B.FECHA_FIN>:f1)",
};
inline constexpr std::string_view kHabitacionesLibresOrdenDelTipo =
    "ORDER BY H.TIPOHAB_ ASC, H.HABITACION_ ASC";
inline constexpr std::string_view kHabitacionesLibresOrdenTodas = "ORDER BY H.HABITACION_ ASC";

// Live provisional lines without a room that overlap the stay, as PROVISIONALES.
// :RESERVAPROV_PROPIA (NULL for none) is a provisional reservation being rewritten.
inline constexpr std::string_view kProvisionalesSinHabitacion[] = {
    "SELECT COUNT(*) AS PROVISIONALES",
    "FROM DETALLERESERVA_PROVISIONAL D JOIN RESERVA_PROVISIONAL R ON D.RESERVAPROV_=R.RESERVAPROV_",
    "WHERE D.FECHAIN<:f2 AND D.FECHAOUT>:f1 AND D.HABITACION_ IS NULL",
    "AND (R.ANULADA='N' OR R.ANULADA IS NULL)",
    "AND D.RESERVAPROV_ IS DISTINCT FROM :RESERVAPROV_PROPIA",
};
inline constexpr std::string_view kProvisionalesDelTipo = "AND D.TIPOHAB_ = :TipoHabitacion_";

inline constexpr std::string_view kPermitirOverbooking =
    "SELECT OPTIONVALUE FROM CONFIG WHERE OPTIONNAME='PermitirOverbooking'";

namespace detalle {
template <size_t N>
std::string Unir(std::string sql, const std::string_view (&lineas)[N]) {
    for (std::string_view linea : lineas) (sql += linea) += '\n';
    return sql;
}
}  // namespace detalle

// The whole texts as the counts run them: of one type (:TipoHabitacion_) or of every room,
// in the order of the rooms' pick unless `ordenadas` is false (a text that goes inside
// another).
inline std::string SqlHabitacionesLibres(bool del_tipo, bool ordenadas = true) {
    std::string sql = std::string(kHabitacionesLibres) + '\n';
    (sql += del_tipo ? kHabitacionesLibresDelTipo : kHabitacionesLibresTodas) += '\n';
    sql = detalle::Unir(std::move(sql), kHabitacionesSinOcupar);
    if (ordenadas) sql += del_tipo ? kHabitacionesLibresOrdenDelTipo : kHabitacionesLibresOrdenTodas;
    return sql;
}
inline std::string SqlProvisionalesSinHabitacion(bool del_tipo) {
    return detalle::Unir(std::string(), kProvisionalesSinHabitacion) +
           std::string(del_tipo ? kProvisionalesDelTipo : "");
}

}  // namespace vivi::catalog::sentencias
