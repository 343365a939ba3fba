/*
 * Splits the booking engine's "--"-separated records field by field and converts each field to
 * text, an integer, a date, an amount or a one-character flag. It also decodes yyyy-mm-dd dates.
 * Every reader advances the same rest.
 */
#include "webres/records/corte_campos.h"

#include <algorithm>

#include "catalog/forms/lectura.h"

namespace vivi::webres {
namespace {

// Characters from a 1-based position, as many as there are: a shorter text gives less.
std::string_view Copiar(std::string_view t, size_t posicion, size_t cuantos) {
    // A start past the end gives the empty view instead of letting substr throw.
    return posicion - 1 < t.size() ? t.substr(posicion - 1, cuantos) : std::string_view();
}

}  // namespace

size_t LargoPrimerCaracter(std::string_view t) {
    if (t.empty()) return 0;
    const auto c = static_cast<unsigned char>(t[0]);
    // The lead byte decides the length: 0xF0 and up is four bytes, 0xE0 three, 0xC0 two, and
    // anything else one. For example, "é" starts with 0xC3, so it takes 2. Clamping to the text's
    // size keeps a truncated character from overrunning.
    const size_t largo = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return std::min(largo, t.size());
}

std::string_view CorteCampos::Campo() {
    const size_t p = resto_.find("--");
    if (p == std::string_view::npos) {
        resto_.remove_prefix(LargoPrimerCaracter(resto_));
        return {};
    }
    const std::string_view campo = resto_.substr(0, p);
    resto_.remove_prefix(p + 2);
    return campo;
}

std::string CorteCampos::Texto() { return std::string(Campo()); }

int CorteCampos::Entero() {
    const std::string_view campo = Campo();
    return campo.empty() ? 0 : catalog::LeerEntero(campo);
}

TDateTime CorteCampos::Fecha() {
    const std::string_view campo = Campo();
    // A date field that is not exactly ten characters, such as "2024-3-5", gives no date instead
    // of an error.
    return campo.size() == 10 ? FechaDeTexto(campo) : 0;
}

double CorteCampos::Importe(catalog::FormatoNumeros formato) {
    const std::string_view campo = Campo();
    return campo.empty() ? 0 : catalog::LeerImporte(campo, formato);
}

std::string CorteCampos::Indicador() {
    // The flag is taken before its field is cut. A field that starts with "--" is empty and gives
    // "N"; otherwise only the first character is kept, so "SI" gives "S".
    const bool vacio = resto_.empty() || resto_.starts_with("--");
    std::string valor = vacio ? "N" : std::string(resto_.substr(0, LargoPrimerCaracter(resto_)));
    Campo();
    return valor;
}

TDateTime FechaDeTexto(std::string_view texto) {
    const int anio = catalog::LeerEntero(Copiar(texto, 1, 4));
    const int mes = catalog::LeerEntero(Copiar(texto, 6, 2));
    const int dia = catalog::LeerEntero(Copiar(texto, 9, 2));
    const auto fecha = TryEncodeDate(anio, mes, dia);
    if (!fecha) throw catalog::ErrorConversion("Invalid argument to date encode");
    return *fecha;
}

}  // namespace vivi::webres
