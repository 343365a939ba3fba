#pragma once

#include "core/http/method_table.h"

namespace vivi::catalog {

// Publishes the booking engine's catalogues: the reference lists, the rooms and the room
// types offered on the web, each with its JSON twin.
void RegistrarMetodosCatalogo(http::MethodTable& t);

}  // namespace vivi::catalog
