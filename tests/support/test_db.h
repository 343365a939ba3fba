#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/attachment.h"

namespace vivi::test {

// Gives the test process an embedded Firebird root of its own (SuperClassic, below
// SharedTempRoot()) and the lock folder of the tests. main() calls it before any test.
void PrepareTestEngine();
// That lock folder.
std::filesystem::path CarpetaBloqueosPruebas();

// A fresh database file, built from creation scripts (run in order), in a folder of its
// own. The scripts run once per test process; each call copies the result.
std::filesystem::path MakeDatabase(const std::vector<std::filesystem::path>& scripts);
// The same from a script's text (tests that define their own tiny schema).
std::filesystem::path MakeDatabaseFromSql(std::string_view script);

// The port of the system's Firebird server (scripts/start-firebird-server.sh starts it).
constexpr int kPuertoServidorFirebird = 3050;

// True when something listens on localhost:3050 (or the port given).
bool ServidorFirebirdEscuchando(int puerto = kPuertoServidorFirebird);

// In a test's body or SetUp: skips the test when no Firebird server listens on
// localhost:3050, and fails it in CI, which starts one before the tests.
#define VIVI_REQUIERE_SERVIDOR_FIREBIRD()                                            \
    do {                                                                             \
        if (!::vivi::test::ServidorFirebirdEscuchando()) {                           \
            if (std::getenv("CI")) FAIL() << "No Firebird server on localhost:3050"; \
            GTEST_SKIP() << "No Firebird server on localhost:3050; "                 \
                            "scripts/start-firebird-server.sh starts one";           \
        }                                                                            \
    } while (false)

// A folder the Firebird server, which runs as its own user, can write; removed afterwards.
class CarpetaServidorFirebird {
  public:
    CarpetaServidorFirebird();
    ~CarpetaServidorFirebird();
    CarpetaServidorFirebird(const CarpetaServidorFirebird&) = delete;
    CarpetaServidorFirebird& operator=(const CarpetaServidorFirebird&) = delete;
    const std::filesystem::path& ruta() const { return ruta_; }
    // Copies a database file in as `nombre`, open to the server's user; returns its path.
    std::filesystem::path Copia(const std::filesystem::path& origen, std::string_view nombre) const;
    // The same, and how tests reach the copy through the server (as SYSDBA).
    db::ConnectParams CopiaPorServidor(const std::filesystem::path& origen,
                                       std::string_view nombre) const;

  private:
    std::filesystem::path ruta_;
};

// How tests attach to such a file: SYSDBA, the product's WIN1252.
db::ConnectParams TestConnect(const std::filesystem::path& database);

// Users' attachments to the database but the monitor's own, read in a transaction of its
// own (the monitoring tables are a snapshot taken once per transaction).
int64_t OtrasConexiones(db::Attachment& monitor);

// The attachments that process `pid` holds on `nombre` ("host:path"), as its server reports
// them to SYSDBA; throws DbError when the server cannot open the file.
int64_t ConexionesDeProceso(const std::string& nombre, int pid);

}  // namespace vivi::test
