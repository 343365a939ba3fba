/*
 * Serves housekeeping. The room list reads every room with its type joined and copies twelve
 * columns into keys, as text. CambiarDisponibilidad updates one room's DISPONIBLE mark and commits
 * the change. Both do their work inside EjecutarMobile, each with a MarcoMobile that names the
 * PHABITACIONES permission bit, the rejection text and the failure texts. The list needs the
 * consult bit and the switch needs the modify bit.
 */
#include "staff/gobernanta/gobernanta.h"

#include <array>
#include <string_view>
#include <utility>

#include "core/db/query.h"
#include "staff/marco/marco_mobile.h"

namespace vivi::staff {
namespace {

// The rows are ordered by floor and then by room code. The LEFT JOIN keeps a room whose type is
// missing, with its type columns empty.
constexpr std::string_view kSelectHabitaciones =
    "SELECT * FROM HABITACION H \n"
    "LEFT JOIN TIPOHAB T ON H.TIPOHAB_=T.TIPOHAB_ \n"
    "ORDER BY H.PLANTA,HABITACION_ ASC;";
// LISTA_ takes the new mark as text. The row count that Execute returns tells whether the room
// exists.
constexpr std::string_view kUpdateDisponible =
    "UPDATE HABITACION SET DISPONIBLE=:LISTA_ \n"
    "WHERE HABITACION_=:HABITACION_ ";

// Key of the room object and the room's column it comes from; the room's own columns come
// first in the select, so a name that the type also has reads the room's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kCamposHabitacion = {{
    {"HABITACION_", "HABITACION_"},
    {"DISPONIBLE", "DISPONIBLE"},
    {"PLANTA", "PLANTA"},
    {"TIPO", "TIPOHAB_"},
    {"TV", "TV"},
    {"MINUSVALIDOS", "MINUSVALIDOS"},
    {"INTERNET", "INTERNET"},
    {"BATH", "BATH"},
    {"AA", "AA"},
    {"MINIBAR", "MINIBAR"},
    {"FUMADORES", "FUMADORES"},
    {"CAMAEXTRA", "CAMAEXTRA"},
}};

// The listing only reads, so it needs the consult bit of PHABITACIONES, not the modify bit.
const MarcoMobile kMarcoListaHabitaciones{
    .acceso = Acceso::A,
    .error = ErrorEntrada::Limpiar,
    .columna = &TUsuario::PHABITACIONES,
    .bit = TUsuario::PermisoConsultar,
    .rechazo = "No tiene permiso para consultar las habitaciones",
    .lanzado = "No tiene permiso para consultar las habitaciones",
    .forma = Anidado{"Vestora Mobile. Error creando sesión al obtener habitaciones ",
                     "Vestora Mobile. Error obteniendo habitaciones ",
                     "Vestora Mobile. Error obteniendo habitaciones:\n"}};

}  // namespace

// The reply starts as an empty array, and the lambda appends one object per room in floor order.
http::JsonValue GetHabitacionesGobernantaJSON(http::CallContext& ctx, std::string& error) {
    return EjecutarMobile(ctx, error, kMarcoListaHabitaciones, ArrayVacio(),
                          [](LlamadaMobile& l, http::JsonValue& r) {
                              db::Query& q = l.Sql(kSelectHabitaciones);
                              int n = 0;
                              // n counts the rows only for the closing log line.
                              for (q.Open(); !q.Eof(); q.Next(), ++n) {
                                  http::Json habitacion = http::Json::object();
                                  // Every value is sent through AsString, the floor and the
                                  // equipment flags included.
                                  for (const auto& [clave, columna] : kCamposHabitacion)
                                      habitacion[std::string(clave)] =
                                          q.FieldByName(columna).AsString();
                                  r.value.push_back(std::move(habitacion));
                              }
                              q.Close();
                              l.EscribirLog(kInfo, "Vestora Mobile. Devueltas " +
                                                       std::to_string(n) + " habitaciones");
                          });
}

bool CambiarDisponibilidad(http::CallContext& ctx, std::string habitacion_, std::string disponible,
                           std::string& error) {
    // Every level of failure reports the room; the texts live for the call.
    const std::string fallo =
        "Vestora Mobile. Error cambiando disponibilidad de la habitación " + habitacion_ + ":\n";
    // This marco is built on each call, unlike the list's constant one, because its failure texts
    // carry the room code.
    const MarcoMobile marco{.acceso = Acceso::A,
                            .error = ErrorEntrada::Limpiar,
                            .columna = &TUsuario::PHABITACIONES,
                            .bit = TUsuario::PermisoModificar,
                            .rechazo = "No tiene permiso para modificar las habitaciones",
                            .lanzado = "No tiene permiso para modificar las habitaciones",
                            .forma = Anidado{fallo, fallo, fallo}};
    // The result starts as false and becomes true only at the end of the lambda, so any throw
    // before that answers false.
    return EjecutarMobile(ctx, error, marco, false, [&](LlamadaMobile& l, bool& r) {
        db::Query& q = l.Sql(kUpdateDisponible);
        q.SetString("LISTA_", disponible);
        q.SetString("HABITACION_", habitacion_);
        // A room that is not there has changed nothing: that is no success to report.
        if (q.Execute() == 0) throw ErrorMobile("No existe la habitación " + habitacion_);
        // The change is committed before r is set, so true is answered only for a committed
        // change.
        l.Commit();
        l.EscribirLog(kInfo, "Vestora Mobile. Cambiada a " + disponible +
                                 " la disponibilidad de la habitación " + habitacion_);
        r = true;
    });
}

}  // namespace vivi::staff
