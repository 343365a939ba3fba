#pragma once

#include "core/db/transaction.h"

namespace vivi::webres {

// The first free code of a table: counting from 1, the first number that is not the next
// stored code in ascending order. Codes below 1 are skipped, so a stray 0 or negative key
// never hands out a code that is already in use. Draw it under the booking lock and hold
// the lock until the insert that uses it is committed.
int GetPrimerCodigoLibreReserva(db::Transaction& tx, bool firme);  // RESERVA_VESTORA or
                                                                   // RESERVA_PROVISIONAL
int GetPrimerCodigoLibreProcedencia(db::Transaction& tx);
int GetPrimerCodigoLibreCliente(db::Transaction& tx);

}  // namespace vivi::webres
