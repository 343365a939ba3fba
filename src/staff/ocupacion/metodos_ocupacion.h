/*
 * Declares the registration of the staff app's occupancy board method.
 */
#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

void RegistrarMetodosOcupacion(http::MethodTable& t);

}  // namespace vivi::staff
