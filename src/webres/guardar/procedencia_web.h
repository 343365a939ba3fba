#pragma once

#include "core/db/transaction.h"

namespace vivi::webres {

// The code of the booking source "Página Web", which every web reservation carries; the
// row is created under the first free code when it is missing (the next one above a code
// that another transaction holds). Runs in the caller's transaction, under its booking
// lock.
int ProcedenciaWeb(db::Transaction& tx);

}  // namespace vivi::webres
