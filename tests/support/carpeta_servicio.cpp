/*
 * Prepares a service data folder inside a temporary root and gives access to it. The folder's ini
 * is set to the embedded engine, and it can hold a fresh hotel database stamped with a given app
 * version, a test certificate, and log files that are read back as one text. Veces counts how many
 * times a piece appears in such a text.
 */
#include "support/carpeta_servicio.h"

#include <fstream>
#include <sstream>

#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/ini/ini_file.h"
#include "support/test_cert.h"
#include "support/test_db.h"

namespace vivi::test {

// With an empty bajo the app-data folder is the temporary root itself; otherwise it is a subfolder
// of it.
CarpetaServicio::CarpetaServicio(const std::string& bajo)
    : appdata_(bajo.empty() ? raiz_.path() : raiz_.path() / bajo),
      datos_(appdata_ / "Rizuru Vururudorur" / "Vestora") {
    std::filesystem::create_directories(datos_);
    // A test's databases lie in private folders that a Firebird server cannot open: the
    // service would look for the server and fall back on every start.
    EscribirIni("DB Access", "AccesoLocal", "Embebido");
}

std::filesystem::path CarpetaServicio::BDHotel(const std::string& version) const {
    // Each call builds a new database from the schema and the sample data.
    const auto bd = MakeDatabase({std::filesystem::path(VIVI_SOURCE_DIR) / "schema/hotel.sql",
                                  std::filesystem::path(VIVI_SOURCE_DIR) /
                                      "schema/hotel_sample.sql"});
    if (!version.empty()) {
        int p[4] = {};
        // Missing parts stay 0 because p starts zeroed. For example, "2.1" stores 2, 1, 0 and 0.
        std::sscanf(version.c_str(), "%d.%d.%d.%d", &p[0], &p[1], &p[2], &p[3]);
        auto at = db::Attachment::Attach(TestConnect(bd));
        db::Transaction tx(at);
        db::Query q(tx);
        q.Add("UPDATE APP_VERSION SET V_MAYOR=:A, V_MENOR=:B, V_RELEASE=:C, V_COMPILACION=:D");
        q.SetInteger("A", p[0]).SetInteger("B", p[1]).SetInteger("C", p[2]).SetInteger("D", p[3]);
        q.Execute();
        tx.Commit();
    }
    return bd;
}

void CarpetaServicio::EscribirIni(const std::string& section, const std::string& key,
                                  const std::string& value) const {
    TIniFile(datos_ / "VivizodOvo.ini").WriteString(section, key, value);
}

void CarpetaServicio::ConCertificado() const {
    MakeTestCert(datos_ / "Cert");
}

std::string CarpetaServicio::TextoLog() const {
    std::string todo;
    for (const auto& e : std::filesystem::directory_iterator(datos_)) {
        const auto nombre = e.path().filename().string();
        // Only files named VivizodOvo_*.log are read. The directory order is unspecified, so the
        // files may be joined in any order.
        if (nombre.rfind("VivizodOvo_", 0) != 0 || e.path().extension() != ".log") continue;
        // A log that is a device (/dev/full in a test) has nothing to read, and no end.
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        todo += s.str();
    }
    return todo;
}

std::size_t Veces(const std::string& texto, const std::string& parte) {
    std::size_t n = 0;
    // The search restarts one character after each match, so overlaps count: "aa" appears twice in
    // "aaa". An empty parte counts the text's length plus one.
    for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
    return n;
}

}  // namespace vivi::test
