#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

// The staff app's first-free codes of customers, reservations and booking sources.
void RegistrarMetodosCodigos(http::MethodTable& t);

}  // namespace vivi::staff
