#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

// Publishes the staff app's reservation update.
void RegistrarMetodosActualizar(http::MethodTable& t);

}  // namespace vivi::staff
