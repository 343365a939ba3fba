/*
 * Parses the short locator the booking engine sends and extracts its digits for log lines, both
 * with a fixed width of seven digits.
 */
#include "staff/seguimiento/lectura_localizador.h"

#include <algorithm>

namespace vivi::staff {
namespace {

constexpr size_t kCifras = 7;

bool EsCifra(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string CifrasLocalizador(std::string_view texto) {
    // This never throws: "R42" gives "42", "R0000042X" gives "0000042", and a text of one
    // character or fewer gives "".
    return texto.size() <= 1 ? std::string() : std::string(texto.substr(1, kCifras));
}

LocalizadorWeb LeerLocalizadorWeb(std::string_view texto) {
    const std::string_view cifras = texto.size() > 1 ? texto.substr(1) : std::string_view();
    if (texto.empty() || (texto[0] != 'R' && texto[0] != 'P') || cifras.size() != kCifras ||
        !std::all_of(cifras.begin(), cifras.end(), EsCifra)) {
        throw LocalizadorNoValido("Localizador no válido: " + std::string(texto));
    }
    LocalizadorWeb loc{std::string(1, texto[0]), std::string(cifras), 0};
    // Seven checked digits always fit in an int, so stoi cannot fail here; "R0000042" gives 42.
    loc.numero = std::stoi(loc.cifras);
    return loc;
}

}  // namespace vivi::staff
