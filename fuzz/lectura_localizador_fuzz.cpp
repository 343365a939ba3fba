// The short locator that the web follow-ups receive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "staff/seguimiento/lectura_localizador.h"

namespace {

void Comprobar(bool condicion) {
    if (!condicion) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    const std::string cifras = vivi::staff::CifrasLocalizador(texto);
    Comprobar(cifras.size() <= 7);
    try {
        const vivi::staff::LocalizadorWeb loc = vivi::staff::LeerLocalizadorWeb(texto);
        // What is read is the text itself, split; the number is its digits.
        Comprobar(loc.letra + loc.cifras == texto);
        Comprobar(loc.cifras == cifras);
        Comprobar(loc.numero >= 0 && loc.numero <= 9999999);
        Comprobar(std::to_string(loc.numero).size() <= 7);
    } catch (const vivi::staff::LocalizadorNoValido&) {
    }
    return 0;
}
