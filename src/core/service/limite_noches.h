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

// A save of more lines than kMaxHabitacionesReserva.
void LimitarHabitacionesReserva(int habitaciones);
// Throws PeriodoDemasiadoLargo for `noches` room-nights beyond their limit.
void LimitarNochesHabitacionReserva(const ServiceSettings& ini, double noches);

}  // namespace vivi
