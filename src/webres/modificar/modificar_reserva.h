#pragma once

#include <string>
#include <string_view>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::webres {

inline constexpr std::string_view kErrorModificarReserva = "ERROR. NO SE PUDO MODIFICAR LA RESERVA";
inline constexpr std::string_view kErrorAnularReserva = "ERROR. NO SE PUDO ANULAR LA RESERVA";

// Rewrites a reservation ("SINH": provisional; any other kind: firm): holder, phone and
// deposit of the header, and all its details replaced by `DetallesReserva`, each counted
// against the free rooms left by the details written before it. For a firm reservation a
// detail's first field is the room when one has that code, else the type a room is
// picked from. The header's stay becomes the span of the new details. One transaction
// under the booking lock: committed when every detail found a room, otherwise nothing
// changes and the answer is kErrorModificarReserva (also for a number that names no
// reservation of the kind, or a database error). Answers `localizador` when done, and
// when the header is empty (nothing is done then). A header or detail that does not
// convert, or a stay that ComprobarDetallesReserva refuses, ends the call with the error
// reply, nothing written.
std::string ModificarReserva(http::CallContext& ctx, int CodReserva, const std::string& localizador,
                             const std::string& TipoRes, const std::string& CabeceraReserva,
                             const std::string& DetallesReserva);

// The fee a cancellation on `hoy` owes: all of `ImporteAnulacion` unless a notice period
// is set and the whole days left before the arrival are at least that period.
double GastoAnulacion(int PlazoAnulacion, double ImporteAnulacion, TDateTime FechaEntrada,
                      TDateTime hoy);

// Marks a reservation cancelled today with the fee due by GastoAnulacion and answers
// "RESERVA ANULADA--" with that fee "#0.00"; kErrorAnularReserva, nothing written, for a
// number that names no reservation of the kind or a database error. FechaSalida plays no
// part: the booking engine sends it with the rest of the listed values.
std::string AnularReserva(http::CallContext& ctx, const std::string& TipoReserva, int CodReserva,
                          int PlazoAnulacion, double ImporteAnulacion,
                          http::DateTimeArg FechaEntrada, http::DateTimeArg FechaSalida);

}  // namespace vivi::webres
