#include "staff/libres/habitaciones_detalle_libres.h"

#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/disponibilidad/lecturas_disponibilidad.h"
#include "catalog/disponibilidad/sentencias_disponibilidad.h"
#include "core/db/codigos.h"
#include "core/db/query.h"
#include "core/service/llamada.h"
#include "staff/marco/marco_mobile.h"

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

// The free rooms are those of the one count (the same rules, the same statement), here
// dressed with their details. Aliases of our own keep clear of the count's H, R and D. The
// count's provisional rows (no room) come along: they tell how many of a type's free rooms
// the web's lines take.
constexpr std::string_view kSelectDetalle =
    "SELECT L.TIPOHAB_, L.HABITACION_, L.PROVISIONALES, X.TIPOHAB_ AS TIPO, X.TV,\n"
    "  X.MINUSVALIDOS, X.INTERNET, X.BATH, X.AA, X.MINIBAR, X.FUMADORES, T.ADMITE_SUPLETORIO,\n"
    "  T.ADMITE_USOIND, T.ADMITE_CUNA, T.ADMITE_MASCOTA, T.ADMITE_TERCERH, T.ADMITE_CUARTOH,\n"
    "  T.ADMITE_NINO\n"
    "FROM (";
constexpr std::string_view kUnirDetalle =
    ") L\n"
    "LEFT JOIN HABITACION X ON X.HABITACION_ = L.HABITACION_\n"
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

// The types of `d`'s rooms that keep a room free on every night of the stay once the web's
// provisional lines have taken theirs: a room of another type is not really free, since a
// save of it would leave more lines of its type on some night than rooms. A type that the
// stay as a whole leaves short may still have a room each night (lines of different nights
// add up over the stay): the nights are then asked one by one, for all such types at once.
std::set<std::string, db::CodigoMenor> TiposConHabitacionCadaNoche(
    LlamadaMobile& l, const catalog::ConsultaDisponibilidad& c, const catalog::Disponibilidad& d) {
    std::set<std::string, db::CodigoMenor> tipos, cortos;
    for (const auto& h : d.Habitaciones()) {
        (d.LibresDelTipo(h.tipo) >= 1 ? tipos : cortos).insert(h.tipo);
    }
    if (cortos.empty()) return tipos;
    const bool cada_noche = catalog::CadaNocheAParte(
        l.IBTransaction(), c, LlamadaDe(l.Ctx()).Ini().MaxNochesConsulta(),
        [&](const catalog::Disponibilidad& noche) {
            std::erase_if(cortos, [&](const std::string& t) { return noche.LibresDelTipo(t) < 1; });
            return !cortos.empty();
        });
    if (cada_noche) tipos.insert(cortos.begin(), cortos.end());
    return tipos;
}

void Libres(LlamadaMobile& l, TDateTime entrada, TDateTime salida, const std::string& tipoHab,
            http::Json& r) {
    const bool del_tipo = tipoHab != kTodos;
    catalog::ConsultaDisponibilidad c{entrada, salida, {}, {}, {}};
    if (del_tipo) c.tipo = tipoHab;
    db::Query& q = ConsultaLibres(l, del_tipo);
    catalog::AsignarConsultaDisponibilidad(q, c);
    catalog::Disponibilidad d;
    std::vector<std::pair<std::string, http::Json>> habitaciones;  // type, room object
    for (q.Open(); !q.Eof(); q.Next()) {
        d.Anadir(q);
        if (q.FieldByName("HABITACION_").IsNull()) continue;
        http::Json habitacion = http::Json::object();
        for (std::string_view clave : kClaves) {
            habitacion[std::string(clave)] = q.FieldByName(clave).AsString();
        }
        habitaciones.emplace_back(d.Habitaciones().back().tipo, std::move(habitacion));
    }
    q.Close();
    const auto tipos = TiposConHabitacionCadaNoche(l, c, d);
    for (auto& [tipo, habitacion] : habitaciones) {
        if (tipos.count(tipo)) r.push_back(std::move(habitacion));
    }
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
