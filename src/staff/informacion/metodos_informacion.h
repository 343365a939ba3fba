/*
 * Declares the registration of the staff app's information methods.
 */
#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

void RegistrarMetodosInformacion(http::MethodTable& t);

}  // namespace vivi::staff
