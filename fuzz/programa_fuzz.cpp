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

// An integer field is digits after at most one sign.
bool EsEntero(std::string_view t) {
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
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
    // The time is a part of the day it follows: it never moves the date.
    const auto fecha = vivi::TryStrToDate(texto.substr(0, texto.find(' ')));
    Comprobar(fecha && vivi::DateOf(valor) == vivi::DateOf(*fecha) &&
              std::fabs(valor - *fecha) < 1);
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
        Comprobar(EsEntero(vivi::ValorDe(items, "codigo")));
    } catch (const vivi::EConvertError&) {
    }
    vivi::TActualizacion actualizacion;
    try {
        vivi::CargarActualizacion(actualizacion, items);
        for (const char* clave : {"major", "minor", "release", "build"})
            Comprobar(EsEntero(vivi::ValorDe(items, clave)));
    } catch (const vivi::EConvertError&) {
    }
    FechaHora(texto);
    return 0;
}
