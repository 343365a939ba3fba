#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

// Publishes the staff app's customer registration.
void RegistrarMetodosClientesMobile(http::MethodTable& t);

}  // namespace vivi::staff
