#pragma once

#include <string>
#include <string_view>
#include <utility>

// The statement of the free rooms of a stay: the booking engine's counts, the staff app's
// list and its checks, and the push to the channel manager all ask the one question with
// this text. It lives in a header of its own because the benchmark's database ceiling
// (bench/techo) must run this very text: a copy would drift.
namespace vivi::catalog::sentencias {

// One statement, two kinds of row, told apart by HABITACION_:
// - a room (HABITACION_ and its TIPOHAB_, PROVISIONALES 0) that no live firm line and no
//   block holds during the stay [:f1, :f2);
// - per room type, the live provisional lines without a room that overlap the stay
//   (HABITACION_ NULL, TIPOHAB_ the lines' type, PROVISIONALES their number): each takes
//   one room of its type without naming it.
// Asked as one statement, the rooms and the lines that take them are read from one moment of
// the database, in one round trip.
//
// :RESERVA_PROPIA (NULL for none) is a firm reservation being rewritten, whose own lines
// leave their rooms free; :RESERVAPROV_PROPIA (NULL for none) a provisional one, whose own
// lines are left out. NOT EXISTS rather than NOT IN: a firm line or block without a room
// (HABITACION_ NULL) would make NOT IN unknown for every room and leave the whole hotel
// taken.
inline constexpr std::string_view kHabitacionesLibres =
    "SELECT H.TIPOHAB_, H.HABITACION_, 0 AS PROVISIONALES FROM HABITACION H";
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
inline constexpr std::string_view kProvisionalesSinHabitacion[] = {
    "UNION ALL",
    "SELECT D.TIPOHAB_ || '', NULL, COUNT(*)",
    "FROM DETALLERESERVA_PROVISIONAL D JOIN RESERVA_PROVISIONAL R ON D.RESERVAPROV_=R.RESERVAPROV_",
    "WHERE D.FECHAIN<:f2 AND D.FECHAOUT>:f1 AND D.HABITACION_ IS NULL",
    "AND (R.ANULADA='N' OR R.ANULADA IS NULL)",
    "AND D.RESERVAPROV_ IS DISTINCT FROM :RESERVAPROV_PROPIA",
};
inline constexpr std::string_view kProvisionalesDelTipo = "AND D.TIPOHAB_ = :TipoHabitacion_";
// Grouped by the type as an expression, not the column: grouped by the column, the engine
// walks the lines in the order of the type's index and looks up each one in the stay's
// date index, twice the page reads of sorting the few lines of the stay (on the bench's
// hotel, the statement of every type made 34,175 fetches so and makes 27,752 so).
inline constexpr std::string_view kProvisionalesPorTipo = "GROUP BY D.TIPOHAB_ || ''";
// The rooms in the order of the room pick; the provisional rows fall where they may.
inline constexpr std::string_view kHabitacionesLibresOrdenDelTipo = "ORDER BY 1, 2";
inline constexpr std::string_view kHabitacionesLibresOrdenTodas = "ORDER BY 2";

inline constexpr std::string_view kPermitirOverbooking =
    "SELECT OPTIONVALUE FROM CONFIG WHERE OPTIONNAME='PermitirOverbooking'";

namespace detalle {
template <size_t N>
std::string Unir(std::string sql, const std::string_view (&lineas)[N]) {
    for (std::string_view linea : lineas) (sql += linea) += '\n';
    return sql;
}
}  // namespace detalle

// The whole text as it is run: of one type (:TipoHabitacion_) or of every room, in the order
// of the rooms' pick unless `ordenadas` is false (a text that goes inside another).
inline std::string SqlHabitacionesLibres(bool del_tipo, bool ordenadas = true) {
    std::string sql = std::string(kHabitacionesLibres) + '\n';
    (sql += del_tipo ? kHabitacionesLibresDelTipo : kHabitacionesLibresTodas) += '\n';
    sql = detalle::Unir(std::move(sql), kHabitacionesSinOcupar);
    sql = detalle::Unir(std::move(sql), kProvisionalesSinHabitacion);
    if (del_tipo) (sql += kProvisionalesDelTipo) += '\n';
    sql += kProvisionalesPorTipo;
    if (ordenadas) {
        (sql += '\n') += del_tipo ? kHabitacionesLibresOrdenDelTipo : kHabitacionesLibresOrdenTodas;
    }
    return sql;
}

}  // namespace vivi::catalog::sentencias
