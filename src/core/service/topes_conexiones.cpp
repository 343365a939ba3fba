/*
 * Derives the connection caps from the settings or, failing them, from the process's file limit,
 * and words them for the start-up log; 0 means no cap throughout.
 */
#include "core/service/topes_conexiones.h"

#include <algorithm>

namespace vivi {

std::size_t MaxConexionesDefecto(std::size_t limiteFicheros, std::size_t maxSesiones) {
    if (limiteFicheros == 0) return 0;
    const std::size_t reservados = maxSesiones + kFicherosPropios;
    const std::size_t cuarto = limiteFicheros / 4;
    // Limit 1024 with 500 sessions: 628 reserved, 396 remain, above the quarter (256); with 1000
    // sessions the quarter wins; a limit under 4 still gives 1.
    const std::size_t resto = limiteFicheros > reservados ? limiteFicheros - reservados : 0;
    return std::max<std::size_t>({resto, cuarto, 1});
}

TopesConexiones LeerTopesConexiones(const TIniFile& ini, std::size_t limiteFicheros,
                                    std::size_t maxSesiones) {
    TopesConexiones topes;
    const int total = ini.ReadInteger("Server", kClaveMaxConexiones, 0);
    topes.total = total > 0 ? static_cast<std::size_t>(total)
                            : MaxConexionesDefecto(limiteFicheros, maxSesiones);
    const int porIp = ini.ReadInteger("Server", kClaveMaxConexionesPorIP, 0);
    // Rounded up: a total of 397 gives 199 per address, and no total (0) gives none.
    topes.porIp = porIp > 0 ? static_cast<std::size_t>(porIp) : (topes.total + 1) / 2;
    return topes;
}

std::string TextoTopesConexiones(const TopesConexiones& topes) {
    const auto tope = [](std::size_t n) {
        return n == 0 ? std::string("sin tope") : std::to_string(n);
    };
    return "Conexiones abiertas como mucho: " + tope(topes.total) + " (MaxConexiones), " +
           tope(topes.porIp) + " desde una misma dirección (MaxConexionesPorIP)";
}

}  // namespace vivi
