// The year list of a statistics request ("2025--2026") and the groups built from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "billing/estadisticas/meses.h"
#include "catalog/forms/lectura.h"

namespace {

void Comprobar(bool condicion) {
    if (!condicion) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view anios(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> piezas;
    try {
        piezas = vivi::billing::PartirAnios(anios);
    } catch (const vivi::billing::DemasiadosAnios&) {
        // Refused as a whole: the list holds more years than one call may ask for, and
        // nothing of it is read.
        Comprobar(anios.size() > 3 * vivi::billing::kMaxAniosEstadisticas);
        return 0;
    }
    Comprobar(piezas.size() <= vivi::billing::kMaxAniosEstadisticas);
    // The pieces joined again give the text, short of a trailing separator.
    std::string junto;
    for (size_t i = 0; i < piezas.size(); ++i) {
        Comprobar(!piezas[i].empty());
        if (i > 0) junto += "--";
        junto += piezas[i];
    }
    Comprobar(junto == anios || junto + "--" == anios);

    size_t llamadas = 0;
    const vivi::billing::ValoresDelAnio valores = [&](std::string_view pieza) {
        ++llamadas;
        vivi::billing::ValoresMes v;
        try {
            const int anio = vivi::billing::LeerAnio(pieza);
            Comprobar(anio >= 1 && anio <= 9999);
            v.fill(std::to_string(anio));
        } catch (const vivi::catalog::ErrorConversion&) {
            v.fill("0");
        }
        return v;
    };
    (void)vivi::billing::ListaAnios(anios, valores);
    (void)vivi::billing::RespuestaAnios("ANIOS", anios, valores);
    Comprobar(llamadas == 2 * piezas.size());
    return 0;
}
