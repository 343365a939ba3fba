#pragma once

#include <string>

#include "core/db/attachment.h"

namespace vivi::bench {

// Gives the process the embedded engine the service runs: SuperClassic, from a Firebird
// root of the tool's own, with the system's lock folder, so the tool and a running
// service may open the same database at once. Call before the first database call.
void PrepararMotor();

// How the tools attach to a hotel database: SYSDBA, the product's WIN1252.
db::ConnectParams Conexion(const std::string& database);

}  // namespace vivi::bench
