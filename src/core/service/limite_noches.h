#pragma once

#include <stdexcept>

#include "core/ini/service_settings.h"
#include "core/time/datetime.h"

namespace vivi {

// A span of more nights than the service walks for one call.
class PeriodoDemasiadoLargo : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The nights a walk from `desde` while before `hasta` visits; 0 when `hasta` is not later.
double NochesPeriodo(TDateTime desde, TDateTime hasta);

// Methods that read one or more rows per night of a client's span call this before they
// read anything: a span of a thousand years would otherwise keep a worker busy for hours.
// Throws PeriodoDemasiadoLargo beyond [Reservas] MaxNochesConsulta.
void LimitarNochesConsulta(const ServiceSettings& ini, TDateTime desde, TDateTime hasta);

// The most room lines that one save of a reservation books, and the most nights of them
// added up (room-nights), as a multiple of [Reservas] MaxNochesConsulta: a save holds the
// booking lock while it walks its lines, and every other save of the hotel waits for it.
// Far above a booking engine's reservation (a few rooms for some nights) and a group's.
inline constexpr int kMaxHabitacionesReserva = 256;
inline constexpr int kNochesHabitacionPorNochesConsulta = 2;

// The bound of one save, counted as its room lines are read, before anything is written and
// before the booking lock is taken: every save and change of a reservation that takes the
// lock (the booking engine's and the staff app's) counts its lines here. Anadir throws
// PeriodoDemasiadoLargo ("Reserva demasiado grande: ...") at the line past
// kMaxHabitacionesReserva or past the room-nights' limit; the caller has checked that line's
// own stay first.
class TamanoReserva {
  public:
    explicit TamanoReserva(const ServiceSettings& ini) : ini_(ini) {}
    void Anadir(TDateTime entrada, TDateTime salida);

  private:
    const ServiceSettings& ini_;
    int habitaciones_ = 0;
    double noches_ = 0;
};

}  // namespace vivi
