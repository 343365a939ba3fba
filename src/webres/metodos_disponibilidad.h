#pragma once

#include "core/http/method_table.h"

namespace vivi::webres {

// Publishes the free-room counts and the booked rooms.
void RegistrarMetodosDisponibilidad(http::MethodTable& t);

}  // namespace vivi::webres
