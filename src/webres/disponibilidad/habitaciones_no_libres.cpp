/*
 * Lists, as JSON, the reservation lines that hold rooms over a date range. GetHabitacionesNoLibres
 * assembles the SQL from kHabitacionesNoLibres, binds the two dates, and turns each row into one
 * object through HabitacionNoLibre. The objects are added in the query's
 * room-then-reservation-type order.
 */
#include "webres/disponibilidad/habitaciones_no_libres.h"

#include <string_view>

#include "catalog/forms/respuesta_json.h"
#include "core/db/query.h"
#include "core/service/llamada.h"

namespace vivi::webres {
namespace {

// The room features, FOTO and NDIAS are not returned; they are selected so that the
// DISTINCT keeps apart lines that differ only in them.
constexpr std::string_view kHabitacionesNoLibres[] = {
    "SELECT DISTINCT H.HABITACION_, H.TIPOHAB_, H.EXTENSION, H.CAMAS, H.ORIENTACION, H.VISTAS, "
    "H.TV, H.MINUSVALIDOS, H.INTERNET, H.BATH, H.AA, H.MINIBAR, ",
    "H.FOTO, R.RESERVA_, R.CLIENTE_, R.AGENCIA_, D.FECHAIN, D.FECHAOUT, D.NDIAS, "
    "R.TIPORESERVA, D.FACTURADA, R.NOMBRECLIENTE, C.NOMBRE AS NOMCLI, ",
    "C.APELLIDO1 AS APE1CLI, C.APELLIDO2 AS APE2CLI, A.NOMBRE AS NOMAGE, D.HAB_OCUPADA, "
    "R.CONFIRMADA, R.POSIBLE",
    "FROM DETALLERESERVA_VESTORA D LEFT JOIN HABITACION H ON D.HABITACION_=H.HABITACION_ ",
    "LEFT JOIN RESERVA_VESTORA R ON R.RESERVA_=D.RESERVA_ ",
    "LEFT OUTER JOIN CLIENTE C ON C.CLIENTE_=R.CLIENTE_ ",
    "LEFT OUTER JOIN AGENCIA A ON A.AGENCIA_=R.AGENCIA_",
    "WHERE (D.FECHAIN<=:f2 AND D.FECHAOUT>=:f1) and (R.ANULADA='N' or R.ANULADA IS NULL)",
    "ORDER BY H.HABITACION_ ASC, R.TIPORESERVA ASC",
};

// Copies one row of the open query into a JSON object. Only the reservation, customer, agency,
// date and flag columns go out; the room features selected for the DISTINCT stay behind.
catalog::ObjetoJSON HabitacionNoLibre(const db::Query& q) {
    catalog::ObjetoJSON o{catalog::FormatoNumeros{}};
    // The JSON key and the column name are passed apart, though every call here uses the same
    // spelling for both.
    auto texto = [&](std::string_view clave, std::string_view columna) {
        o.Texto(clave, q.FieldByName(columna).AsString());
    };
    // Reads the integer column that has the same name as its key.
    auto entero = [&](std::string_view clave) {
        o.Entero(clave, q.FieldByName(clave).AsInteger());
    };
    texto("HABITACION_", "HABITACION_");
    texto("TIPOHAB_", "TIPOHAB_");
    entero("RESERVA_");
    entero("CLIENTE_");
    texto("NOMBRECLIENTE", "NOMBRECLIENTE");
    texto("NOMCLI", "NOMCLI");
    texto("APE1CLI", "APE1CLI");
    texto("APE2CLI", "APE2CLI");
    entero("AGENCIA_");
    texto("NOMAGE", "NOMAGE");
    // The two stay dates go through Fecha, so they are written as dates and not as the column's
    // text.
    o.Fecha("FECHAIN", q.FieldByName("FECHAIN").AsDateTime());
    o.Fecha("FECHAOUT", q.FieldByName("FECHAOUT").AsDateTime());
    texto("TIPORESERVA", "TIPORESERVA");
    texto("FACTURADA", "FACTURADA");
    texto("HAB_OCUPADA", "HAB_OCUPADA");
    texto("CONFIRMADA", "CONFIRMADA");
    texto("POSIBLE", "POSIBLE");
    return o;
}

}  // namespace

std::string GetHabitacionesNoLibres(http::CallContext& ctx, http::DateTimeArg f1,
                                    http::DateTimeArg f2) {
    db::Query q(LlamadaDe(ctx).Tx());
    for (std::string_view line : kHabitacionesNoLibres) q.Add(line);
    // f1 is compared with FECHAOUT and f2 with FECHAIN, so a line is caught when it arrives by f2
    // and leaves on or after f1. With f1 = day 10 and f2 = day 12, a line from 12 to 14 and one
    // from 8 to 10 are both listed.
    q.SetDate("f1", f1.value).SetDate("f2", f2.value);
    catalog::RespuestaJSON respuesta("HABITACIONES_NO_LIBRES");
    // Each row becomes one element of the HABITACIONES_NO_LIBRES array, in query order.
    for (q.Open(); !q.Eof(); q.Next()) respuesta.Agregar(HabitacionNoLibre(q));
    return respuesta.Str();
}

}  // namespace vivi::webres
