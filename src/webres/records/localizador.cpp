/*
 * Builds the reservation locator text.
 */
#include "webres/records/localizador.h"

#include <cstdlib>

namespace vivi::webres {

std::string Localizador(bool firme, TDateTime fecha_reserva, int numero) {
    // The absolute value is padded so a negative number keeps seven digits after its "-": -42
    // gives "-0000042".
    std::string cifras = std::to_string(std::llabs(static_cast<long long>(numero)));
    if (cifras.size() < 7) cifras.insert(0, 7 - cifras.size(), '0');
    return std::string(firme ? "R" : "P") + FormatDateTime("yyyymmdd", fecha_reserva) +
           (numero < 0 ? "-" : "") + cifras;
}

}  // namespace vivi::webres
