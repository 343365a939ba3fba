#pragma once

#include "core/db/transaction.h"

namespace vivi::webres {

// The first free code of a table: counting from `desde` (1 unless told), the first number
// that is not the next stored code in ascending order. Codes below it are skipped, so a
// stray 0 or negative key never hands out a code that is already in use. Draw it under the
// booking lock and hold the lock until the insert that uses it is committed; insert with
// InsertarConCodigoLibre, which draws again above a code that another transaction holds.
int GetPrimerCodigoLibreReserva(db::Transaction& tx, bool firme,
                                int desde = 1);  // RESERVA_VESTORA or RESERVA_PROVISIONAL
int GetPrimerCodigoLibreProcedencia(db::Transaction& tx, int desde = 1);
int GetPrimerCodigoLibreCliente(db::Transaction& tx, int desde = 1);

}  // namespace vivi::webres
