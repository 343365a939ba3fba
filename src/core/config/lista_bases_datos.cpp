// The hotel database list of the settings object: CONFIG section DATOS of the product's
// system database, rows BD1, BD2, ... holding "*description,server,path[,1]*".
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/config/comma_text.h"
#include "core/config/config_storage.h"
#include "core/config/configuracion.h"
#include "core/db/error.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/log/logger.h"
#include "core/version/text_helpers.h"

namespace vivi {
namespace fs = std::filesystem;

namespace {

// Names both the CONFIG section in the system storage and the ini section that BaseDatosDefecto
// reads.
constexpr std::string_view kSeccionDatos = "DATOS";
// Deletes the whole section, so a shorter new list leaves no stale BDn rows behind.
constexpr std::string_view kDeleteDatos = "DELETE FROM CONFIG WHERE SECTION = :SECTION";

bool EsSeparador(char c) { return c == '\\' || c == ':' || c == '/'; }

// The text after the last path separator (Windows or local) or drive colon.
std::string NombreFichero(std::string_view ruta) {
    // Scans from the end: "srv:C:\H\a.fdb" gives "a.fdb", and a text with no separator is returned
    // whole.
    for (size_t i = ruta.size(); i > 0; --i) {
        if (EsSeparador(ruta[i - 1])) return std::string(ruta.substr(i));
    }
    return std::string(ruta);
}

// The text up to and including the last separator.
std::string CarpetaDe(std::string_view ruta) {
    // "C:\H\a.fdb" gives "C:\H\"; a text with no separator gives an empty string.
    for (size_t i = ruta.size(); i > 0; --i) {
        if (EsSeparador(ruta[i - 1])) return std::string(ruta.substr(0, i));
    }
    return {};
}

// The entry without its enclosing asterisks. Only asterisks are taken away: a value
// stored without them keeps its first and last characters.
std::string SinAsteriscos(std::string valor) {
    // "*A,s,p*" gives "A,s,p". Both "**" and "*" give an empty string, which the callers drop.
    if (!valor.empty() && valor.front() == '*') valor.erase(0, 1);
    if (!valor.empty() && valor.back() == '*') valor.pop_back();
    return valor;
}

[[noreturn]] void IndiceFueraDeLimites(size_t indice) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(indice) + ")");
}

}  // namespace

// Positions count after removals. With ConexionDefecto 1, the lines "BD1=*A,s,p*", "BD2=**" and
// "BD3=*B,s,p*" become "BD1=A,s,p" and "BD3=B,s,p,1".
void TConfiguracion::QuitarAsteriscos(std::vector<std::string>& lineas) const {
    const int defecto = LeerConexionDefecto();
    for (size_t i = 0; i < lineas.size();) {
        std::string valor = SinAsteriscos(ValueOf(lineas[i]));
        if (valor.empty()) {
            lineas.erase(lineas.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // ConexionDefecto missing gives -1, so no entry is marked as the default.
        if (static_cast<int>(i) == defecto) valor += ",1";
        lineas[i] = NameOf(lineas[i]) + "=" + valor;
        ++i;
    }
}

const std::vector<std::string>& TConfiguracion::ListaBasesDatos() {
    if (!appStorage_) throw db::DbError("The product's system database is not open", 0);
    basesDatos_.clear();
    LeerSeccionConfig(*appStorage_, kSeccionDatos, basesDatos_);
    if (!basesDatos_.empty()) {
        QuitarAsteriscos(basesDatos_);
        return basesDatos_;
    }

    // No list yet: the first entry comes from the legacy [InterBase] keys, and the
    // product's settings files get the copies that belong to that first database.
    const std::vector<std::string> items = {NombreFichero(RutaBDInterBase), IPServidorBD,
                                            StripChar(RutaBDInterBase, '"'), "1"};
    // The trailing "1" item marks this single entry as the default.
    basesDatos_.assign(1, "BD1=" + CommaTextJoin(items));
    // Each copy goes next to its source with the prefix "1"; a missing source is skipped. A failed
    // copy throws filesystem_error before the list is saved.
    CopiarFicheroEmpresa(ini_.FileName().string(), "1");
    CopiarFicheroEmpresa(carpetas_.datos + "/EnlaceA3.ini", "1");
    CopiarFicheroEmpresa(carpetas_.documentosComunes + "/Enlace A3/EnlaceA3.dop", "1");
    CopiarFicheroEmpresa(carpetas_.datos + "/VivovivOZ.ini", "1");
    // GuardarBasesDatos puts the asterisks back around each value when it writes the rows.
    GuardarBasesDatos(std::vector<std::string>(basesDatos_));
    return basesDatos_;
}

void TConfiguracion::GuardarBasesDatos(const std::vector<std::string>& lista) {
    if (!appStorage_) throw db::DbError("The product's system database is not open", 0);
    // basesDatos_ takes the new list even when the save below fails.
    basesDatos_ = lista;
    db::Transaction& tr = appStorage_->transaction();
    // The deletion and the new rows commit together: a failure leaves the old list.
    try {
        tr.Start();
        {
            db::Query borrar(tr);
            borrar.Add(kDeleteDatos);
            borrar.SetString("SECTION", kSeccionDatos);
            borrar.Execute();
        }
        for (size_t i = 0; i < basesDatos_.size(); ++i) {
            // Rows are numbered by position and the names in the list are ignored: "BD5=x" at
            // position 0 is stored as BD1 with value "*x*".
            appStorage_->WriteString("DATOS\\BD" + std::to_string(i + 1),
                                     "*" + ValueOf(basesDatos_[i]) + "*");
        }
        tr.Commit();
    } catch (const db::DbError& e) {
        // A failed rollback is swallowed so that the log line reports the original error; nothing
        // is rethrown to the caller.
        if (tr.active()) {
            try {
                tr.Rollback();
            } catch (const db::DbError&) {
            }
        }
        log_.EscribirLog(kError,
                         std::string("Error guardando la lista de bases de datos: ") + e.what());
    }
    try {
        // Rereads the cached rows after either outcome, so later reads see what the table now
        // holds.
        appStorage_->Open();
    } catch (const db::DbError& e) {
        log_.EscribirLog(kError,
                         std::string("Error guardando la lista de bases de datos: ") + e.what());
    }
}

int TConfiguracion::LeerConexionDefecto() const {
    return ini_.ReadInteger("Operacion", "ConexionDefecto", -1);
}

void TConfiguracion::CopiarFicheroEmpresa(const std::string& fichero,
                                          const std::string& prefijo) const {
    const fs::path origen(fichero);
    if (!fs::exists(origen)) return;
    // "D/Vestora.ini" with prefix "1" is copied to "D/1Vestora.ini", replacing any existing copy.
    const fs::path copia = origen.parent_path() / (prefijo + origen.filename().string());
    fs::copy_file(origen, copia, fs::copy_options::overwrite_existing);
}

void TConfiguracion::BaseDatosDefecto(std::string& servidor, std::string& carpeta) const {
    std::vector<std::string> lineas;
    // Reads the DATOS section of the own ini file, not the storage.
    for (const std::string& clave : ini_.ReadSection(kSeccionDatos)) {
        lineas.push_back(clave + "=" + ini_.ReadString(kSeccionDatos, clave, ""));
    }
    for (size_t i = 0; i < lineas.size();) {
        std::string valor = SinAsteriscos(ValueOf(lineas[i]));
        if (valor.empty()) {
            lineas.erase(lineas.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        lineas[i] = NameOf(lineas[i]) + "=" + valor;
        ++i;
    }
    if (lineas.empty()) {
        servidor = IPServidorBD;
        carpeta = CarpetaDe(RutaBDInterBase);
        return;
    }
    const int defecto = LeerConexionDefecto();
    // A ConexionDefecto below 0 selects the first entry; an index past the end throws
    // std::out_of_range.
    const size_t indice = defecto < 0 ? 0 : static_cast<size_t>(defecto);
    if (indice >= lineas.size()) IndiceFueraDeLimites(indice);
    const std::vector<std::string> items = CommaTextSplit(ValueOf(lineas[indice]));
    // Reports the first missing position: one item reports index 1, and two items report index 2.
    if (items.size() < 3) IndiceFueraDeLimites(items.size() < 2 ? 1 : 2);
    servidor = items[1];
    carpeta = CarpetaDe(items[2]);
}

}  // namespace vivi
