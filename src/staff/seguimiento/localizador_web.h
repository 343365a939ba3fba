#pragma once

#include "core/db/transaction.h"
#include "staff/seguimiento/lectura_localizador.h"

namespace vivi::staff {

// RESERVA_ of the one firm reservation whose stored locator has this letter and number.
// Provisional reservations are never followed up here: a "P" locator finds none.
// Throws std::runtime_error when no reservation, or more than one, matches.
int ReservaFirmeDe(db::Transaction& tx, const LocalizadorWeb& loc);

}  // namespace vivi::staff
