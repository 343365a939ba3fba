#pragma once

#include "core/db/query.h"
#include "webres/records/datos_cliente.h"

namespace vivi::webres {

// Binds the 21 personal columns of CLIENTE that a DatosCliente carries, each as the
// parameter named like its column. Texts are stored as they came, the empty text included; no
// date, or one not after 30/12/1899, and a code of 0 or below are stored as NULL.
void AsignarColumnasCliente(db::Query& q, const DatosCliente& c);

}  // namespace vivi::webres
