#pragma once

#include "core/db/transaction.h"
#include "core/log/logger.h"
#include "webres/records/datos_cliente.h"

namespace vivi::webres {

// The customer a web reservation is booked on: the stored customer with the same document
// number (compared without regard to case; the stored one is left as it is), or a new
// customer under the first free code (the next one above a code that another transaction
// holds). A record without a document number identifies no one, so it always becomes a new
// customer. Logs "Cliente existente NNNNNN" or "Nuevo cliente NNNNNN". Runs in the caller's
// transaction, under its booking lock.
int ClienteDeReserva(db::Transaction& tx, Logger& log, const DatosCliente& cliente);

}  // namespace vivi::webres
