#pragma once

#include "core/http/method_table.h"

namespace vivi::webres {

// Publishes the saving of web reservations.
void RegistrarMetodosReservas(http::MethodTable& t);

}  // namespace vivi::webres
