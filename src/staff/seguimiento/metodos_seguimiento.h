#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

// The booking engine's follow-ups of web reservations by locator.
void RegistrarMetodosSeguimiento(http::MethodTable& t);

}  // namespace vivi::staff
