#include "staff/libres/habitaciones_detalle_libres.h"

#include <string_view>

#include "core/db/query.h"
#include "staff/marco/marco_mobile.h"
#include "catalog/disponibilidad/sentencias_disponibilidad.h"

namespace vivi::staff {
namespace {

constexpr std::string_view kErrorHabitaciones = "Error obteniendo habitaciones";
constexpr std::string_view kTodos = "Todos";

const MarcoMobile kMarcoLibres{.acceso = Acceso::A,
                               .error = ErrorEntrada::Limpiar,
                               .columna = &TUsuario::PHABITACIONES,
                               .bit = TUsuario::PermisoConsultar,
                               .rechazo = "No tiene permiso para consultar las habitaciones.",
                               .lanzado = "No tiene permiso para consultar las habitaciones",
                               .forma = Simple{.texto = kErrorHabitaciones, .conMensaje = false}};

// The free rooms are those of the booking engine's counts (the same rules, the same text):
// here they are only dressed with their details. Aliases of our own keep clear of the
// count's H.
constexpr std::string_view kSelectDetalle =
    "SELECT X.HABITACION_, X.TIPOHAB_ AS TIPO, X.TV, X.MINUSVALIDOS, X.INTERNET, X.BATH, X.AA,\n"
    "  X.MINIBAR, X.FUMADORES, T.ADMITE_SUPLETORIO, T.ADMITE_USOIND, T.ADMITE_CUNA,\n"
    "  T.ADMITE_MASCOTA, T.ADMITE_TERCERH, T.ADMITE_CUARTOH, T.ADMITE_NINO\n"
    "FROM (";
constexpr std::string_view kUnirDetalle =
    ") L\n"
    "JOIN HABITACION X ON X.HABITACION_ = L.HABITACION_\n"
    "LEFT JOIN TIPOHAB T ON T.TIPOHAB_ = X.TIPOHAB_";
constexpr std::string_view kOrden = "ORDER BY X.TIPOHAB_ ASC, X.HABITACION_ ASC";

constexpr std::string_view kClaves[] = {
    "HABITACION_",
    "TIPO",
    "TV",
    "MINUSVALIDOS",
    "INTERNET",
    "BATH",
    "AA",
    "MINIBAR",
    "FUMADORES",
    "ADMITE_SUPLETORIO",
    "ADMITE_USOIND",
    "ADMITE_CUNA",
    "ADMITE_MASCOTA",
    "ADMITE_TERCERH",
    "ADMITE_CUARTOH",
    "ADMITE_NINO",
};

db::Query& ConsultaLibres(LlamadaMobile& l, bool del_tipo) {
    db::Query& q = l.Sql(kSelectDetalle);
    q.Add(catalog::sentencias::SqlHabitacionesLibres(del_tipo, /*ordenadas=*/false));
    q.Add(kUnirDetalle);
    q.Add(kOrden);
    return q;
}

void Libres(LlamadaMobile& l, TDateTime entrada, TDateTime salida, const std::string& tipoHab,
            http::Json& r) {
    const bool del_tipo = tipoHab != kTodos;
    db::Query& q = ConsultaLibres(l, del_tipo);
    q.SetDate("f1", entrada).SetDate("f2", salida).SetNull("RESERVA_PROPIA");
    if (del_tipo) q.SetString("TipoHabitacion_", tipoHab);
    for (q.Open(); !q.Eof(); q.Next()) {
        http::Json habitacion = http::Json::object();
        for (std::string_view clave : kClaves) {
            habitacion[std::string(clave)] = q.FieldByName(clave).AsString();
        }
        r.push_back(std::move(habitacion));
    }
    q.Close();
    l.EscribirLog(kInfo, "Devueltos " + std::to_string(r.size()) + " habitaciones");
}

}  // namespace

http::JsonValue GetHabitacionesDetalleLibres(http::CallContext& ctx, http::DateTimeArg FEntrada,
                                             http::DateTimeArg FSalida, std::string tipoHab,
                                             std::string& error) {
    return EjecutarMobile(
        ctx, error, kMarcoLibres, ArrayVacio(), [&](LlamadaMobile& l, http::JsonValue& libres) {
            Libres(l, FEntrada.value, FSalida.value, tipoHab, libres.value);
        });
}

}  // namespace vivi::staff
