#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

// Publishes every method of the staff app.
void RegistrarMetodosMobile(http::MethodTable& t);

}  // namespace vivi::staff
