/*
 * Both checks run their body through EjecutarMobile with a fixed MarcoMobile that sets the access
 * level and the failure prefix. The body gets a LlamadaMobile for its queries and writes its
 * answer into the value it receives by reference. GetHabitacionesNoLibresMobile reads the record
 * with the datos_reserva readers and asks one query per room object, while TienePreciosPorDia asks
 * a single query.
 */
#include "staff/reservas/comprobaciones_reserva.h"

#include <string_view>

#include "core/service/llamada.h"
#include "staff/marco/marco_mobile.h"
#include "staff/reservas/datos_reserva.h"

namespace vivi::staff {
namespace {

// The IN subquery limits the check to rooms stored under the same reservation. The overlap test
// counts only shared nights, so a stay that ends on the day another starts does not clash: stored
// 5..7 against asked 3..5 gives 5 < 5, which is false, so no row.
constexpr std::string_view kSelectNoLibres =
    "SELECT DISTINCT D.HABITACION_ FROM DETALLERESERVA_VESTORA D "
    "JOIN RESERVA_VESTORA R ON R.RESERVA_ = D.RESERVA_ "
    "WHERE D.FECHAIN < :FECHAOUT AND D.FECHAOUT > :FECHAIN "
    "AND D.RESERVA_ <> :RESERVA_ AND (R.ANULADA = 'N' OR R.ANULADA IS NULL) "
    "AND D.HABITACION_ IN (SELECT P.HABITACION_ FROM DETALLERESERVA_VESTORA P "
    "WHERE P.RESERVA_ = :RESERVA_) "
    "ORDER BY D.HABITACION_";
constexpr std::string_view kSelectPreciosDia =
    "SELECT * FROM PD_DETALLE_RES PH WHERE PH.RESERVA_ = :RESERVA AND PH.HABITACION_=:HABITACION";
constexpr std::string_view kPrefijoNoLibres = "GetHabitacionesNoLibresMobile: ";

const MarcoMobile kMarcoNoLibres{.acceso = Acceso::C,
                                 .error = ErrorEntrada::Conservar,
                                 .forma = Simple{"Error en GetHabitacionesNoLibres: "}};
const MarcoMobile kMarcoPreciosDia{.acceso = Acceso::B,
                                   .error = ErrorEntrada::Conservar,
                                   .forma = Simple{"Error obteniendo precios por dia: "}};

}  // namespace

int GetHabitacionesNoLibresMobile(http::CallContext& ctx,
                                  const http::JsonValue& HabitacionesReserva, std::string& error) {
    // n starts at 0 (the fourth argument) and counts every row across all room objects; it is the
    // total logged and returned.
    const int total = EjecutarMobile(ctx, error, kMarcoNoLibres, 0, [&](LlamadaMobile& l, int& n) {
        const auto reserva = LeerHabitacionesReserva(HabitacionesReserva.value);
        for (const http::Json* h : reserva.habitaciones) {
            const EstanciaHabitacion estancia = LeerEstanciaHabitacion(*h);
            db::Query& q = l.Sql(kSelectNoLibres);
            q.SetInteger("RESERVA_", reserva.RESERVA_)
                .SetDate("FECHAIN", estancia.FECHA_ENTRADA)
                .SetDate("FECHAOUT", estancia.FECHA_SALIDA);
            for (q.Open(); !q.Eof(); q.Next()) {
                // The prefix is written only on the first row found overall. It replaces what the
                // caller sent, and later rows append to it: rows 101 and then 102 give
                // "GetHabitacionesNoLibresMobile: 101,102,".
                if (n++ == 0) error = kPrefijoNoLibres;
                error += q.get<std::string>("HABITACION_") + ",";
            }
            q.Close();
        }
    });
    LlamadaDe(ctx).Log().EscribirLog(
        kInfo, "Devueltas " + std::to_string(total) + " habitaciones no libres.");
    return total;
}

bool TienePreciosPorDia(http::CallContext& ctx, int Reserva, const std::string& Habitacion,
                        std::string& error) {
    return EjecutarMobile(ctx, error, kMarcoPreciosDia, false, [&](LlamadaMobile& l, bool& r) {
        db::Query& q = l.Sql(kSelectPreciosDia);
        q.SetInteger("RESERVA", Reserva).SetString("HABITACION", Habitacion);
        q.Open();
        // The answer is true as soon as one stored day price row exists; the rows themselves are
        // not read.
        r = !q.Eof();
        q.Close();
    });
}

}  // namespace vivi::staff
