/*
 * Finds the first free code of the customer, reservation and booking-source tables.
 * PrimerCodigoLibre opens the database of the call's session on a fresh session object, loads an
 * ascending select of the codes at or above a floor into that session's query, and hands the query
 * to PrimerCodigoLibreDesde together with the column to read and the floor. Each public entry
 * point only picks the select and its column; the Get variants start at 1.
 */
#include "staff/codigos/primer_codigo_libre_mobile.h"

#include <string_view>

#include "core/db/query.h"
#include "core/records/objeto_vestora.h"
#include "core/service/llamada.h"
#include "core/session_data/vivizodovo_session_data.h"
#include "staff/marco/marco_mobile.h"
#include "staff/sesion/conexiones.h"

namespace vivi::staff {
namespace {

// Each select is sorted ascending and filtered by :DESDE. The column name passed along with it
// must be the name the select returns, which is CODRESERVA for the aliased reservation key.
constexpr std::string_view kCodigosCliente =
    "SELECT CLIENTE_ FROM CLIENTE WHERE CLIENTE_ >= :DESDE ORDER BY CLIENTE_ ASC";
constexpr std::string_view kCodigosReserva =
    "SELECT RESERVA_ AS CODRESERVA FROM RESERVA_VESTORA WHERE RESERVA_ >= :DESDE "
    "ORDER BY RESERVA_ ASC";
constexpr std::string_view kCodigosProcedencia =
    "SELECT PROCEDENCIA_ FROM PROCEDENCIA WHERE PROCEDENCIA_ >= :DESDE "
    "ORDER BY PROCEDENCIA_ ASC";

int PrimerCodigoLibre(http::CallContext& ctx, std::string_view select, std::string_view campo,
                      int desde = 1) {
    Logger& log = LlamadaDe(ctx).Log();
    TVivizodOvoSessionData datos(log, CarpetasDeLlamada(ctx), PoolsDeLlamada(ctx));
    AbrirBDSesion(ctx, datos, log);
    db::Query& q = datos.IBQuery();
    // Close and Clear drop whatever the session query held before, so only this select is loaded
    // when the draw reads it.
    q.Close();
    q.Clear();
    q.Add(select);
    return PrimerCodigoLibreDesde(q, campo, desde);
}

}  // namespace

int GetPrimerCodigoLibreClienteMobile(http::CallContext& ctx) {
    // The customer draw leaves desde at its default of 1.
    return PrimerCodigoLibre(ctx, kCodigosCliente, "CLIENTE_");
}

int GetPrimerCodigoLibreReservaMobile(http::CallContext& ctx) {
    return PrimerCodigoLibreReservaMobile(ctx, 1);
}

int GetPrimerCodigoLibreProcedenciaMobile(http::CallContext& ctx) {
    return PrimerCodigoLibreProcedenciaMobile(ctx, 1);
}

int PrimerCodigoLibreReservaMobile(http::CallContext& ctx, int desde) {
    return PrimerCodigoLibre(ctx, kCodigosReserva, "CODRESERVA", desde);
}

int PrimerCodigoLibreProcedenciaMobile(http::CallContext& ctx, int desde) {
    return PrimerCodigoLibre(ctx, kCodigosProcedencia, "PROCEDENCIA_", desde);
}

}  // namespace vivi::staff
