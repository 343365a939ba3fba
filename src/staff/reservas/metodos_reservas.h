#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

// The staff app's reservation save, deletion and room checks.
void RegistrarMetodosReservasMobile(http::MethodTable& t);

}  // namespace vivi::staff
