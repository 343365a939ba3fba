#include "staff/actualizar/habitaciones_actualizadas.h"

#include <algorithm>
#include <string_view>

#include "core/db/codigos.h"
#include "staff/reservas/escritura_reserva.h"

namespace vivi::staff {
namespace {

constexpr std::string_view kHabitacionOcupada =
    "SELECT FIRST 1 D.HABITACION_ FROM DETALLERESERVA_VESTORA D "
    "INNER JOIN RESERVA_VESTORA R ON R.RESERVA_ = D.RESERVA_ "
    "WHERE D.HABITACION_ = :HABITACION_ AND D.RESERVA_ <> :RESERVA_ "
    "AND D.FECHAIN < :FECHAOUT AND D.FECHAOUT > :FECHAIN "
    "AND (R.ANULADA = 'N' OR R.ANULADA IS NULL)";

constexpr std::string_view kHabitacionDeReserva =
    "SELECT HABITACION_ FROM DETALLERESERVA_VESTORA "
    "WHERE RESERVA_ = :RESERVA_ AND HABITACION_ = :HABITACION_";

// FACTURADA and HAB_OCUPADA keep what is stored: an invoiced room stays invoiced. The room
// code is written again, so a line stored with trailing blanks takes the room table's.
constexpr std::string_view kActualizarHabitacion =
    "UPDATE DETALLERESERVA_VESTORA SET HABITACION_ = :HABITACION_, REGIMEN_ = :REGIMEN_, "
    "FECHAIN = :FECHAIN, "
    "FECHAOUT = :FECHAOUT, NDIAS = :NDIAS, SUPLETORIO = :SUPLETORIO, "
    "USOINDIVIDUAL = :USOINDIVIDUAL, CUNA = :CUNA, MASCOTA = :MASCOTA, "
    "TERCERHUESPED = :TERCERHUESPED, CUARTOHUESPED = :CUARTOHUESPED, COMENSALES = :COMENSALES, "
    "NINO = :NINO, CANT_SUP_NINO = :CANT_SUP_NINO, PRECIO = :PRECIO, NUMNINOS = :NUMNINOS, "
    "NUMADULTOS = :NUMADULTOS, PR_SUPLETORIO = :PR_SUPLETORIO, PR_USOIND = :PR_USOIND, "
    "PR_CUNA = :PR_CUNA, PR_MASCOTA = :PR_MASCOTA, PR_3H = :PR_3H, PR_4H = :PR_4H, "
    "PR_NINO = :PR_NINO WHERE RESERVA_ = :RESERVA_ AND HABITACION_ = :HABITACION_";

constexpr std::string_view kHabitacionesGuardadas =
    "SELECT HABITACION_ FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = :RESERVA_";

constexpr std::string_view kBorrarHabitacion =
    "DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = :RESERVA_ AND HABITACION_ = :HABITACION_";

// Day prices of a room that the reservation no longer holds would come back, stale, if
// the room were added again.
constexpr std::string_view kBorrarPreciosDia =
    "DELETE FROM PD_DETALLE_RES WHERE RESERVA_ = :RESERVA_ AND HABITACION_ = :HABITACION_";

bool Ocupada(LlamadaMobile& l, int numero, const HabitacionReservaMobile& h) {
    db::Query& q = l.Sql(kHabitacionOcupada);
    q.SetString("HABITACION_", h.HABITACION_)
        .SetInteger("RESERVA_", numero)
        .SetDate("FECHAIN", std::min(h.FECHA_ENTRADA, h.FECHA_SALIDA))
        .SetDate("FECHAOUT", std::max(h.FECHA_ENTRADA, h.FECHA_SALIDA));
    q.Open();
    const bool ocupada = !q.Eof();
    q.Close();
    return ocupada;
}

bool Guardada(LlamadaMobile& l, int numero, const std::string& habitacion) {
    db::Query& q = l.Sql(kHabitacionDeReserva);
    q.SetInteger("RESERVA_", numero).SetString("HABITACION_", habitacion);
    q.Open();
    const bool guardada = !q.Eof();
    q.Close();
    return guardada;
}

void ReescribirHabitacion(LlamadaMobile& l, int numero, const HabitacionReservaMobile& h) {
    db::Query& q = l.Sql(kActualizarHabitacion);
    AsignarColumnasHabitacion(q, numero, h, h.NDIAS());
    q.Execute();
    if (h.PRECIO == 0) EscribirPreciosDiaReserva(l, numero, h);
    l.EscribirLog(kInfo, "Habitación " + h.HABITACION_ + " para la reserva " +
                             std::to_string(numero) + " actualizada correctamente en Vestora.");
}

bool Listada(const std::vector<HabitacionReservaMobile>& habitaciones, const std::string& hab) {
    return std::any_of(
        habitaciones.begin(), habitaciones.end(),
        [&](const HabitacionReservaMobile& h) { return db::MismoCodigo(h.HABITACION_, hab); });
}

}  // namespace

bool HabitacionesLibresActualizacion(LlamadaMobile& l, int numero,
                                     const std::vector<HabitacionReservaMobile>& habitaciones) {
    return std::none_of(habitaciones.begin(), habitaciones.end(),
                        [&](const HabitacionReservaMobile& h) { return Ocupada(l, numero, h); });
}

void ActualizarHabitacionesReserva(LlamadaMobile& l, int numero,
                                   const std::vector<HabitacionReservaMobile>& habitaciones) {
    l.EscribirLog(kInfo, "Actualizando habitaciones...");
    for (const HabitacionReservaMobile& h : habitaciones) {
        if (Guardada(l, numero, h.HABITACION_)) {
            ReescribirHabitacion(l, numero, h);
        } else {
            InsertarHabitacionReserva(l, numero, h);
        }
    }
}

int QuitarHabitacionesNoListadas(LlamadaMobile& l, int numero, const std::string& texto,
                                 const std::vector<HabitacionReservaMobile>& habitaciones) {
    // Read whole before deleting: a cursor over the rows being deleted may or may not see
    // the deletions.
    std::vector<std::string> sobrantes;
    db::Query& q = l.Sql(kHabitacionesGuardadas);
    q.SetInteger("RESERVA_", numero);
    for (q.Open(); !q.Eof(); q.Next()) {
        const std::string hab = q.get<std::string>("HABITACION_");
        // One DELETE takes every spelling of a room.
        if (!Listada(habitaciones, hab) &&
            std::none_of(sobrantes.begin(), sobrantes.end(),
                         [&](const std::string& s) { return db::MismoCodigo(s, hab); })) {
            sobrantes.push_back(hab);
        }
    }
    q.Close();
    for (const std::string& hab : sobrantes) {
        for (std::string_view sql : {kBorrarHabitacion, kBorrarPreciosDia}) {
            l.Sql(sql).SetInteger("RESERVA_", numero).SetString("HABITACION_", hab).Execute();
        }
        l.EscribirLog(kInfo,
                      "Eliminada habitación " + hab + " de la reserva " + texto + " correctamente");
    }
    return static_cast<int>(sobrantes.size());
}

}  // namespace vivi::staff
