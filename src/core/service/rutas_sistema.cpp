/*
 * Finds the folder of the system databases, and their server when there is one, from [Sistema] of
 * Vestora.ini. It then joins that folder with a file name to make the database name a connection
 * takes.
 */
#include "core/service/rutas_sistema.h"

#include "core/ini/ini_file.h"

namespace vivi {

UbicacionSistema LeerUbicacionSistema(const std::filesystem::path& rutaIniVestora,
                                      const std::filesystem::path& carpetaDatos) {
    const TIniFile ini(rutaIniVestora);
    UbicacionSistema u;
    // The "\x01" default only separates a missing IPServidor key from a present one. Any other
    // answer means the key is in the file, even when its value is empty.
    const bool tieneServidor = !ini.ReadSection("Sistema").empty() &&
                               ini.ReadString("Sistema", "IPServidor", "\x01") != "\x01";
    if (tieneServidor) {
        u.IPServidor = ini.ReadString("Sistema", "IPServidor", "");
        u.RutaBD = ini.ReadString("Sistema", "RutaBD", "");
    }
    // An empty RutaBD drops the server as well, so the local data folder is never named on a
    // remote host.
    if (u.RutaBD.empty()) {
        u.IPServidor.clear();
        u.RutaBD = (carpetaDatos / "data").string();
    }
    return u;
}

std::string RutaBDSistema(const UbicacionSistema& ubicacion, std::string_view fichero) {
    const bool remoto = !ubicacion.IPServidor.empty() && ubicacion.IPServidor != "0.0.0.0";
    const std::string& carpeta = ubicacion.RutaBD;
    // Backslashes with no slash, as in C:\Datos, are joined with '\\'. Any other folder is joined
    // with '/'.
    const bool windows = carpeta.find('\\') != std::string::npos &&
                         carpeta.find('/') == std::string::npos;
    std::string ruta = carpeta;
    const char sep = windows ? '\\' : '/';
    if (ruta.empty() || ruta.back() != sep) ruta += sep;
    ruta += fichero;
    return remoto ? ubicacion.IPServidor + ":" + ruta : ruta;
}

}  // namespace vivi
