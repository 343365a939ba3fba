// The updater's program and update records, comma texts of "key=value" items, and the
// service's date-times.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config/comma_text.h"
#include "core/time/datetime.h"
#include "core/version/actualizacion.h"
#include "updater/programa.h"

namespace {

void Comprobar(bool condicion) {
    if (!condicion) std::abort();
}

// A date-time read is written back in the same form and reads as itself again.
void FechaHora(std::string_view texto) {
    vivi::TDateTime valor = 0;
    try {
        valor = vivi::StrToDateTime(texto);
    } catch (const vivi::EConvertError&) {
        return;
    }
    Comprobar(std::isfinite(valor));
    const std::string escrito = vivi::DateTimeToStr(valor);
    vivi::TDateTime releido = 0;
    try {
        releido = vivi::StrToDateTime(escrito);
    } catch (const vivi::EConvertError&) {
        std::abort();
    }
    Comprobar(std::fabs(releido - valor) < 0.5 / 86400);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    const auto items = vivi::CommaTextSplit(texto);
    vivi::TPrograma programa;
    try {
        programa.CargarPrograma(items);
        Comprobar(programa.nombre == vivi::ValorDe(items, "nombre"));
    } catch (const vivi::EConvertError&) {
    }
    vivi::TActualizacion actualizacion;
    try {
        vivi::CargarActualizacion(actualizacion, items);
    } catch (const vivi::EConvertError&) {
    }
    FechaHora(texto);
    return 0;
}
