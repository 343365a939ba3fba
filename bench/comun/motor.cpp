/*
 * Points the embedded engine at its root folder, taken from VIVI_BENCH_FIREBIRD_ROOT when it is
 * set and non-empty, or else a folder under the system temp directory. Also builds the connection
 * parameters every tool uses.
 */
#include "comun/motor.h"

#include <cstdlib>
#include <filesystem>

#include "core/db/engine_root.h"

namespace vivi::bench {

void PrepararMotor() {
    const char* root = std::getenv("VIVI_BENCH_FIREBIRD_ROOT");
    db::PrepareEngineRoot(root != nullptr && *root != '\0'
                              ? std::filesystem::path(root)
                              : std::filesystem::temp_directory_path() / "vivi-bench-firebird");
}

db::ConnectParams Conexion(const std::string& database) {
    db::ConnectParams params;
    params.database = database;
    params.user = "SYSDBA";
    params.charset = "WIN1252";
    return params;
}

}  // namespace vivi::bench
