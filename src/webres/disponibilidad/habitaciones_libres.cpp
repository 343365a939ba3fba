/*
 * Exposes the web side's free-room counts as service calls. Each call takes the transaction and
 * settings from its context and passes the stay, with one room type or all rooms, to
 * ContarHabitacionesLibres without excluding any reservation's own lines.
 */
#include "webres/disponibilidad/habitaciones_libres.h"

#include "core/service/llamada.h"
#include "webres/disponibilidad/contar_habitaciones_libres.h"

namespace vivi::webres {

int GetHabitacionesLibresTipo(http::CallContext& ctx, const std::string& TipoHabitacion,
                              http::DateTimeArg FEntrada, http::DateTimeArg FSalida) {
    Llamada& l = LlamadaDe(ctx);
    return ContarHabitacionesLibres(l.Tx(), l.Ini(),
                                    {{FEntrada.value, FSalida.value}, TipoHabitacion, {}});
}

int GetHabitacionesLibres(http::CallContext& ctx, http::DateTimeArg FEntrada,
                          http::DateTimeArg FSalida) {
    Llamada& l = LlamadaDe(ctx);
    return ContarHabitacionesLibres(l.Tx(), l.Ini(),
                                    {{FEntrada.value, FSalida.value}, std::nullopt, {}});
}

}  // namespace vivi::webres
