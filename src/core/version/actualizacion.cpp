/*
 * Makes update items dated with the local time at which each one is created.
 */
#include "core/version/actualizacion.h"

namespace vivi {

TActualizacion::TActualizacion() : Fecha(Now()) {}

void TActualizacion::Copiar(const TActualizacion&) {}

}  // namespace vivi
