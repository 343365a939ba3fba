#pragma once

#include <string>

#include "core/db/transaction.h"

namespace vivi::staff {

// The payment method under which deposits paid online are entered.
struct FormaPagoWeb {
    int codigo = 0;
    std::string cuenta;  // CC, the deposit's account ("" when NULL or just created)
};

// The first free FORMAPAGO_ from `desde` up, read in the caller's transaction. Codes below
// 1 are passed over, so a stray 0 never hands out a code that is already in use.
int PrimerCodigoLibreFormaPago(db::Transaction& tx, int desde = 1);

// The "PAGO WEB" row (the lowest code when there are several), created with the first
// free code when there is none (the next one above a code another transaction holds).
// Whoever creates it must hold the booking lock until the commit, so two calls never
// both create it.
FormaPagoWeb ObtenerFormaPagoWeb(db::Transaction& tx);

}  // namespace vivi::staff
