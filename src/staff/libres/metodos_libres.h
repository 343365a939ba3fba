#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

// Publishes the staff app's free rooms with their details.
void RegistrarMetodosLibres(http::MethodTable& t);

}  // namespace vivi::staff
