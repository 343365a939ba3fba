#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vivi {

// Where the two system databases live: [Sistema] IPServidor and RutaBD of Vestora.ini.
struct UbicacionSistema {
    std::string IPServidor;
    std::string RutaBD;
};

// Reads [Sistema] of Vestora.ini. Without IPServidor, or with an empty RutaBD, the
// databases are looked for in the data folder's "data" sub-folder on this machine.
UbicacionSistema LeerUbicacionSistema(const std::filesystem::path& rutaIniVestora,
                                      const std::filesystem::path& carpetaDatos);

// The database name of a system database file: a local path when IPServidor is empty or
// "0.0.0.0", otherwise "IPServidor:RutaBD<sep>fichero", the folder and file joined by the
// separator the folder already uses (the server may run on Windows).
std::string RutaBDSistema(const UbicacionSistema& ubicacion, std::string_view fichero);

}  // namespace vivi
