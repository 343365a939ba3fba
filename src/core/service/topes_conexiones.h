#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/ini/ini_file.h"

namespace vivi {

// [Server] MaxConexiones of VivizodOvo.ini: open HTTPS connections at most; a missing or
// non-positive value takes MaxConexionesDefecto of the process's file limit.
inline constexpr std::string_view kClaveMaxConexiones = "MaxConexiones";
// [Server] MaxConexionesPorIP of VivizodOvo.ini: open HTTPS connections from one client
// address at most; a missing or non-positive value takes half of MaxConexiones, which
// leaves the other half to everyone else and is far beyond the keep-alive pool that a
// booking engine's server keeps (a few hundred) wherever the file limit is the one the
// service's unit sets.
inline constexpr std::string_view kClaveMaxConexionesPorIP = "MaxConexionesPorIP";
// Files the service keeps besides connections and sessions' attachments: the request
// pool's attachments (32), the embedded engine's databases, lock and shared-memory files,
// the logs, the settings and the listener, with room to spare.
inline constexpr std::size_t kFicherosPropios = 128;

// The connection cap that a file limit leaves room for: what remains after every session
// holds its attachment and the service its own files, but never less than a quarter of
// the limit (a limit too small for the session cap still serves some clients, and an
// accept that finds no file left waits rather than spins). An unknown limit (0) sets no
// cap.
std::size_t MaxConexionesDefecto(std::size_t limiteFicheros, std::size_t maxSesiones);

// The connection caps in force (0: none).
struct TopesConexiones {
    std::size_t total = 0;  // MaxConexiones
    std::size_t porIp = 0;  // MaxConexionesPorIP
};
// [Server] MaxConexiones and MaxConexionesPorIP as set, or as derived from the file limit
// (MaxConexionesDefecto, and half of that for one address).
TopesConexiones LeerTopesConexiones(const TIniFile& ini, std::size_t limiteFicheros,
                                    std::size_t maxSesiones);
// The start's line: "Conexiones abiertas como mucho: N (MaxConexiones), M desde una misma
// dirección (MaxConexionesPorIP)". A low file limit lowers them silently otherwise, and a
// client then sees connections closed with no reply.
std::string TextoTopesConexiones(const TopesConexiones& topes);

}  // namespace vivi
