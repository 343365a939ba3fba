#pragma once

#include "core/http/values.h"
#include "staff/marco/marco_mobile.h"

namespace vivi::staff {

// What the save and the update check of a DatosReserva record before they write anything:
// the header's stay and every room's stay pass webres::ComprobarEstancia (at least one
// night, at most [Reservas] MaxNochesConsulta), and every room is one of the hotel's rooms
// (HABITACION, read in the call's transaction). Throws with the text of the first that
// does not; a room the hotel does not have gives "la habitación H no existe.".
void ComprobarEstanciasReserva(LlamadaMobile& l, const http::Json& datos);

}  // namespace vivi::staff
