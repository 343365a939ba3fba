#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

// Publishes the staff app's reservation details.
void RegistrarMetodosDetalles(http::MethodTable& t);

}  // namespace vivi::staff
