#pragma once

#include "core/http/method_table.h"

namespace vivi::staff {

// Publishes the staff app's pick lists.
void RegistrarMetodosCatalogos(http::MethodTable& t);

}  // namespace vivi::staff
