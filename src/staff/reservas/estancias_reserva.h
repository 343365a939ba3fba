#pragma once

#include <string>
#include <vector>

#include "core/http/values.h"
#include "core/ini/service_settings.h"
#include "staff/marco/marco_mobile.h"
#include "staff/reservas/datos_reserva.h"
#include "webres/disponibilidad/tipo_de_habitacion.h"

namespace vivi::staff {

// What the save and the update check of a DatosReserva record before they take the booking
// lock or write anything: the header's stay and every room's stay pass
// webres::ComprobarEstancia (at least one night, at most [Reservas] MaxNochesConsulta), and
// the rooms pass TamanoReserva (256 lines at most, their nights added up within twice
// MaxNochesConsulta), so that no save holds the lock for longer than a bounded walk. Reads no
// table. Throws with the text of the first that does not.
void ComprobarEstanciasReserva(const ServiceSettings& ini, const http::Json& datos);

// Every room of the record is one of the hotel's rooms (HABITACION, read in the call's
// transaction); a room the hotel does not have gives "la habitación H no existe.".
// Gives the record's rooms, in order, with their codes as the hotel's room table spells
// them (a code the app sent with trailing blanks is that room to the database, so the line
// stored for it must be too) and their types.
std::vector<webres::HabitacionHotel> HabitacionesDelHotelReserva(LlamadaMobile& l,
                                                                 const http::Json& datos);

// Gives each room read from the record the code HabitacionesDelHotelReserva found for it.
void NombrarComoElHotel(std::vector<HabitacionReservaMobile>& habitaciones,
                        const std::vector<webres::HabitacionHotel>& hotel);

}  // namespace vivi::staff
