/*
 * Inserts a row under the first free code, and steps past codes that another transaction holds
 * without having committed them.
 */
#include "core/records/codigo_libre.h"

#include <limits>

#include "core/db/error.h"
#include "core/db/error_pasajero.h"

namespace vivi {

int InsertarConCodigoLibre(const std::function<int(int desde)>& primer_libre,
                           const std::function<void(int codigo)>& insertar) {
    int desde = 1;
    for (int intento = 1;; ++intento) {
        const int codigo = primer_libre(desde);
        try {
            insertar(codigo);
            return codigo;
        } catch (const db::DbError& e) {
            // The check against INT_MAX keeps codigo + 1 from overflowing. For example, if code 7
            // is held on the first try, the next draw starts at 8, and each later held code uses
            // up one of the kIntentosCodigoLibre tries.
            const bool otro_codigo = db::ClaveOcupada(e) && intento < kIntentosCodigoLibre &&
                                     codigo < std::numeric_limits<int>::max();
            if (!otro_codigo) throw;
            desde = codigo + 1;
        }
    }
}

}  // namespace vivi
