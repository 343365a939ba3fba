/*
 * Deletes a reservation by running the statements of kBorrados in order under EjecutarMobile, then
 * commits, logs and answers true. The frame requires the delete bit of PRESERVAS, and its failure
 * texts are built on each call so that they name the number.
 */
#include "staff/reservas/eliminar_reserva_mobile.h"

#include <string_view>

#include "staff/marco/marco_mobile.h"

namespace vivi::staff {
namespace {

// Children first, the header last.
constexpr std::string_view kBorrados[] = {
    "DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = :RESERVA_",
    "DELETE FROM PD_DETALLE_RES WHERE RESERVA_ = :RESERVA_",
    "DELETE FROM DEPOSITO WHERE RESERVA_ = :RESERVA_",
    "DELETE FROM RESERVA_VESTORA WHERE RESERVA_ = :RESERVA_",
};

const MarcoMobile kMarcoEliminar{.acceso = Acceso::A,
                                 .error = ErrorEntrada::Limpiar,
                                 .columna = &TUsuario::PRESERVAS,
                                 .bit = TUsuario::PermisoEliminar,
                                 .rechazo = "No tiene permiso para eliminar las reservas",
                                 .lanzado = "No tiene permiso para eliminar las reservas"};

}  // namespace

bool EliminarReservaMobile(http::CallContext& ctx, int reserva_, std::string& error) {
    const std::string numero = std::to_string(reserva_);
    const std::string fallo = "Vestora Mobile. Error eliminando la reserva " + numero + ":\n";
    // The constant frame is copied, so the per-call failure texts never change the shared
    // kMarcoEliminar.
    MarcoMobile marco = kMarcoEliminar;
    marco.forma = Anidado{fallo, fallo, fallo};
    return EjecutarMobile(ctx, error, marco, false, [&](LlamadaMobile& l, bool& r) {
        // The rows that refer to the reservation go before its header row, in the order of
        // kBorrados.
        for (std::string_view borrado : kBorrados) {
            // Each statement is prepared and given its number, then run through l.IBQuery() before
            // the next one is prepared.
            l.Sql(borrado).SetInteger("RESERVA_", reserva_);
            l.IBQuery().Execute();
        }
        l.Commit();
        l.EscribirLog(kInfo, "Vestora Mobile. Eliminada la reserva " + numero + " correctamente.");
        r = true;
    });
}

}  // namespace vivi::staff
