#pragma once

#include <optional>
#include <string>

#include "core/db/commit_check.h"
#include "core/db/query.h"
#include "webres/records/datos_cliente.h"

namespace vivi::webres {

// Binds the 21 personal columns of CLIENTE that a DatosCliente carries, each as the
// parameter named like its column. Texts are stored as they came, the empty text included; no
// date, or one not after 30/12/1899, and a code of 0 or below are stored as NULL.
void AsignarColumnasCliente(db::Query& q, const DatosCliente& c);

// Finds customer `codigo` (holding the web password `passweb`, when given), for a
// registration whose commit's answer was lost.
db::CommitCheck ComprobacionCliente(int codigo, const std::optional<std::string>& passweb);

}  // namespace vivi::webres
