#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/time/datetime.h"
#include "staff/marco/marco_mobile.h"
#include "staff/reservas/datos_reserva.h"
#include "webres/disponibilidad/tipo_de_habitacion.h"

namespace vivi::staff {

// A room line of the reservation as stored. The table has no key of its own: within one
// reservation a line is its room and its nights, since one room is never held twice on a
// night (a room may well be on two lines: a board changed mid-stay, a guest moved out and
// back).
struct LineaGuardada {
    std::string habitacion;            // HABITACION_ as stored
    std::optional<std::string> tipo;   // the room's TIPOHAB_
    std::optional<TDateTime> entrada;  // FECHAIN, FECHAOUT
    std::optional<TDateTime> salida;
};

// The reservation's lines that name a room, by arrival. A line without a room is none that
// the app has seen (its details list rooms): it is never matched, rewritten or removed.
std::vector<LineaGuardada> LeerLineasGuardadas(LlamadaMobile& l, int numero);

// Which stored line each line of the record comes from. The app sends every line it read
// back, changed or not, with no key: a line sent is the stored line of its room with the
// same nights; else the one of its room whose nights it shares most; else one of its room
// that no line sent has claimed (a stay moved to other dates). A line sent with the room
// and nights of an earlier one is that line again (the later values stand).
struct DestinoLineas {
    std::vector<size_t> grupo;  // per line sent: the first line sent that it is
    // Per first line sent: the stored line it rewrites; none for a line to add.
    std::vector<std::optional<size_t>> guardada;
    std::vector<size_t> sobrantes;  // stored lines that no line sent comes from
};
DestinoLineas EmparejarLineas(const std::vector<HabitacionReservaMobile>& enviadas,
                              const std::vector<LineaGuardada>& guardadas);

// The availability check of the update (LineasDisponibles): the lines sent, of the rooms
// `hotel` (in the record's order), stand where the reservation held `guardadas`; the
// reservation's own lines never count against it, and nights it holds already of a room or
// a type are not asked again. False also when two lines sent of one room share a night
// without being the same line. The caller holds the booking lock from here to its commit.
bool HabitacionesLibresActualizacion(LlamadaMobile& l, int numero,
                                     const std::vector<HabitacionReservaMobile>& enviadas,
                                     const std::vector<webres::HabitacionHotel>& hotel,
                                     const std::vector<LineaGuardada>& guardadas,
                                     const DestinoLineas& destino);

// Brings the reservation's lines in line with the record. Logs "Actualizando
// habitaciones...". The stored lines that no line sent comes from go first, each logged
// "Eliminada habitación H de la reserva <texto> correctamente" (texto: the number as the
// record holds it), with the prices by day of their nights that no line of their room
// keeps (all of a room no line names). Then, in the record's order, each line sent is
// written over the line it comes from (its booked and invoiced marks stay) or added as the
// save adds it; a line priced by day (PRECIO 0) gets the listed day prices of its own
// nights written over the stored ones.
void ActualizarHabitacionesReserva(LlamadaMobile& l, int numero, const std::string& texto,
                                   const std::vector<HabitacionReservaMobile>& enviadas,
                                   const std::vector<LineaGuardada>& guardadas,
                                   const DestinoLineas& destino);

}  // namespace vivi::staff
