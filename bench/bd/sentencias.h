#pragma once

#include <string_view>

// The statements that the service's methods run, copied here so the database ceiling
// measures exactly the service's SQL with nothing of the service around it.
//
// KEEP IDENTICAL to the statements of the free-room counts and the board-type catalogue
// in the service (src/webres, src/catalog): a change there must be copied here, or the
// ceiling stops being the ceiling of the same work.
namespace vivi::bench::sql {

// Free rooms of one room type for a stay.
inline constexpr std::string_view kLibresTipo =
    "SELECT *\n"
    "FROM HABITACION H LEFT JOIN TIPOHAB T ON H.TIPOHAB_=T.TIPOHAB_\n"
    "WHERE H.TIPOHAB_ = :TipoHabitacion_\n"
    "AND H.HABITACION_ NOT IN\n"
    "(SELECT DISTINCT D.HABITACION_\n"
    "FROM RESERVA_VESTORA R, DETALLERESERVA_VESTORA D\n"
    "WHERE R.RESERVA_=D.RESERVA_ AND (D.FECHAIN<:f2 AND D.FECHAOUT>:f1) AND (R.ANULADA='N' OR "
    "R.ANULADA IS NULL))\n"
    "AND H.HABITACION_ NOT IN (SELECT B.HABITACION_ FROM BLOQUEO_HABITACION B WHERE "
    "B.FECHA_INI<:fecha2 AND B.FECHA_FIN>:fecha1)\n"
    "ORDER BY H.TIPOHAB_ ASC, H.HABITACION_ ASC";

inline constexpr std::string_view kProvisionalesTipo =
    "SELECT *\n"
    "FROM DETALLERESERVA_PROVISIONAL D JOIN RESERVA_PROVISIONAL R ON "
    "D.RESERVAPROV_=R.RESERVAPROV_ \n"
    "WHERE D.FECHAIN<:f2 AND D.FECHAOUT>:f1 and D.HABITACION_ IS NULL\n"
    "AND D.TIPOHAB_ = :TipoHabitacion_ AND (R.ANULADA='N' OR R.ANULADA IS NULL)\n"
    "ORDER BY D.TIPOHAB_ ASC";

// Free rooms of all types for a stay.
inline constexpr std::string_view kLibres =
    "SELECT * FROM HABITACION H\n"
    "WHERE H.HABITACION_ NOT IN\n"
    "(SELECT D.HABITACION_ FROM RESERVA_VESTORA R, DETALLERESERVA_VESTORA D\n"
    "WHERE R.RESERVA_=D.RESERVA_ AND (D.FECHAIN<:f2 AND D.FECHAOUT>:f1) AND (R.ANULADA='N' OR "
    "R.ANULADA IS NULL))\n"
    "AND H.HABITACION_ NOT IN (SELECT B.HABITACION_ FROM BLOQUEO_HABITACION B WHERE "
    "B.FECHA_INI<:fecha2 AND B.FECHA_FIN>:fecha1)\n"
    "ORDER BY H.HABITACION_ ASC";

inline constexpr std::string_view kProvisionales =
    "SELECT *\n"
    "FROM DETALLERESERVA_PROVISIONAL D JOIN RESERVA_PROVISIONAL R ON "
    "D.RESERVAPROV_=R.RESERVAPROV_\n"
    "WHERE D.FECHAIN<:f2 AND D.FECHAOUT>:f1 AND D.HABITACION_ IS NULL AND (R.ANULADA='N' OR "
    "R.ANULADA IS NULL)";

// Both counts read the overbooking option after counting.
inline constexpr std::string_view kOverbooking =
    "SELECT OPTIONVALUE FROM CONFIG WHERE OPTIONNAME='PermitirOverbooking'";

// The board-type catalogue.
inline constexpr std::string_view kRegimenes =
    "SELECT REGIMEN_, REGIMEN, DESAYUNO, COMIDA, CENA FROM REGIMEN\n"
    "ORDER BY REGIMEN_ ASC";

}  // namespace vivi::bench::sql
