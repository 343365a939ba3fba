#pragma once

#include "core/http/method_table.h"

namespace vivi::billing {

// Publishes the web customers' accounts and the monthly occupancy and turnover.
void RegistrarMetodosClientes(http::MethodTable& t);

}  // namespace vivi::billing
