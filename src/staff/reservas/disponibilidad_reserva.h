#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/db/transaction.h"
#include "core/http/values.h"
#include "staff/marco/marco_mobile.h"
#include "webres/disponibilidad/tipo_de_habitacion.h"

namespace vivi::staff {

// A room line as the staff app's availability check sees it, nights as whole days.
struct LineaOcupada {
    std::string habitacion;           // HABITACION_ as the hotel spells it
    std::optional<std::string> tipo;  // its TIPOHAB_; none for a room without one
    int entrada = 0;                  // the nights the line takes: [entrada, salida)
    int salida = 0;
    int libre_desde = 0;  // the nights its room must be free: its own, or more
    int libre_hasta = 0;
};

// Whether the lines `nuevas` may stand where the reservation held `guardadas` (none for a
// new reservation; `propia` is then nullopt, else the reservation's number, whose own lines
// take nothing from it), asked with the one count of the free rooms
// (catalog::LeerDisponibilidad):
// - two of the lines of one room never share a night;
// - on every night that a line adds to what the reservation held of its room, within its
//   libre_desde..libre_hasta, the room is free: no other live firm line and no block holds
//   it;
// - on every night on which the lines hold more rooms of a type than the reservation held,
//   the type's free rooms that the lines do not take are enough for the live provisional
//   lines of the type (the booking engine's, which take rooms of their type without naming
//   one): the lines never leave more live lines of a type on a night than rooms of it.
// A night that the change leaves as it was is not asked: a change that takes nothing more
// goes through beside an overbooking it did not make. Runs in `tx`; the caller holds the
// booking lock from this check to the commit of what it writes. Spans the count finds
// short are asked night by night, at most `max_noches` nights at a time.
bool LineasDisponibles(db::Transaction& tx, const std::vector<LineaOcupada>& nuevas,
                       const std::vector<LineaOcupada>& guardadas, std::optional<int> propia,
                       int max_noches);

// HabitacionesLibresReserva: LineasDisponibles for the rooms of a new reservation's record
// (DatosReserva), `hotel` being its rooms as the hotel has them, in order. Each room is
// asked over its own nights and, as the product asks it, over the header's stay. Throws what
// the record's readers throw.
bool HabitacionesLibresReserva(LlamadaMobile& l, const http::Json& datos,
                               const std::vector<webres::HabitacionHotel>& hotel);

}  // namespace vivi::staff
