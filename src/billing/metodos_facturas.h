#pragma once

#include "core/http/method_table.h"

namespace vivi::billing {

// The booking engine's invoicing methods: the stay and cancellation invoices of series 1
// and a customer's invoice lists.
void RegistrarMetodosFacturas(http::MethodTable& t);

}  // namespace vivi::billing
