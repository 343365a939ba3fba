#pragma once

#include "core/http/method_table.h"

namespace vivi::webres {

// Publishes a customer's reservations, their modification and cancellation, and the
// offers with prices.
void RegistrarMetodosReservasCliente(http::MethodTable& t);

}  // namespace vivi::webres
