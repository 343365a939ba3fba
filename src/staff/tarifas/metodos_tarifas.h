#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

// Publishes the staff app's rate data.
void RegistrarMetodosTarifasMobile(http::MethodTable& t);

}  // namespace vivi::staff
