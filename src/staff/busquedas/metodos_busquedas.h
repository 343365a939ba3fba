#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

// Publishes the staff app's customer and agency search.
void RegistrarMetodosBusquedas(http::MethodTable& t);

}  // namespace vivi::staff
