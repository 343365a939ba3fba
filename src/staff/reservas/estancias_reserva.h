#pragma once

#include <string>
#include <vector>

#include "core/http/values.h"
#include "staff/marco/marco_mobile.h"
#include "staff/reservas/datos_reserva.h"

namespace vivi::staff {

// What the save and the update check of a DatosReserva record before they write anything:
// the header's stay and every room's stay pass webres::ComprobarEstancia (at least one
// night, at most [Reservas] MaxNochesConsulta), and every room is one of the hotel's rooms
// (HABITACION, read in the call's transaction). Throws with the text of the first that
// does not; a room the hotel does not have gives "la habitación H no existe.".
// Gives the codes of the record's rooms, in order, as the hotel's room table spells them:
// a code the app sent with trailing blanks is that room to the database, so the line
// stored for it must be too.
std::vector<std::string> ComprobarEstanciasReserva(LlamadaMobile& l, const http::Json& datos);

// Gives each room read from the record the code ComprobarEstanciasReserva found for it.
void NombrarComoElHotel(std::vector<HabitacionReservaMobile>& habitaciones,
                        const std::vector<std::string>& codigos);

}  // namespace vivi::staff
