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

}  // namespace vivi
