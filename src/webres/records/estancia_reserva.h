#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/ini/service_settings.h"
#include "core/time/datetime.h"

namespace vivi::webres {

// A stay that no reservation may store: its departure is not at least one whole night after
// its arrival. Its per-night prices cannot be worked out, and it takes no night in the
// checks of booked rooms, so it could sit on a booked room.
class ErrorEstancia : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Every path that writes a reservation's stay (a room line, or the header's span) checks it
// here before anything is written: at least one night (ErrorEstancia, "La fecha de salida
// ... no es posterior a la de entrada ... en " + `donde`: "la habitación 101", "la
// reserva"), and no more nights than [Reservas] MaxNochesConsulta (PeriodoDemasiadoLargo,
// "Periodo demasiado largo: ..."), since the channel-manager push after the save walks
// every night of it.
void ComprobarEstancia(const ServiceSettings& ini, TDateTime entrada, TDateTime salida,
                       std::string_view donde);

// A room as the texts name it: "la habitación 101".
std::string LaHabitacion(std::string_view habitacion);

}  // namespace vivi::webres
