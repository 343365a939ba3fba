#pragma once

#include <string>
#include <vector>

#include "staff/marco/marco_mobile.h"
#include "staff/reservas/datos_reserva.h"

namespace vivi::staff {

// True when no other non-cancelled reservation holds one of the record's rooms on a night
// of that room's own stay (the nights the update writes). The reservation's own rooms
// never clash with it. The caller holds the booking lock from here to its commit.
bool HabitacionesLibresActualizacion(LlamadaMobile& l, int numero,
                                     const std::vector<HabitacionReservaMobile>& habitaciones);

// Brings the reservation's rooms in line with the record's list, in its order: a room the
// reservation holds is rewritten (its booked and invoiced marks stay), another is added
// as the save adds it; a room priced by day (PRECIO 0) gets its listed day prices written
// over the stored ones. Logs "Actualizando habitaciones..." and a line per room.
void ActualizarHabitacionesReserva(LlamadaMobile& l, int numero,
                                   const std::vector<HabitacionReservaMobile>& habitaciones);

// Removes the stored rooms that the list no longer names (compared as the database
// compares codes: trailing blanks do not count), with their prices by day, logging "Eliminada
// habitación H de la reserva <texto> correctamente" for each. Gives how many it removed.
int QuitarHabitacionesNoListadas(LlamadaMobile& l, int numero, const std::string& texto,
                                 const std::vector<HabitacionReservaMobile>& habitaciones);

}  // namespace vivi::staff
