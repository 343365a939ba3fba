/*
 * Reads the booking engine's form texts as numbers, strictly: the whole text must match, or
 * ErrorConversion is thrown with the text echoed back. Amounts are first rewritten into the form
 * from_chars reads, with "." as separator and no "+", so parsing does not depend on the locale.
 */
#include "catalog/forms/lectura.h"

#include <charconv>
#include <string>

#include "core/text/echo.h"

namespace vivi::catalog {
namespace {

bool EsDigito(char c) { return c >= '0' && c <= '9'; }

// Skips the digits from position i; returns how many there were.
size_t Digitos(std::string_view t, size_t& i) {
    const size_t inicio = i;
    while (i < t.size() && EsDigito(t[i])) ++i;
    return i - inicio;
}

// The amount rewritten with "." as separator and without a leading "+", or empty when
// the text is not an amount of the call's form.
std::string ImporteNormalizado(std::string_view t, char decimal) {
    size_t i = 0;
    std::string salida;
    // A leading "-" is kept for from_chars; a "+" is dropped because from_chars refuses it.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-') salida += '-';
        ++i;
    }
    const size_t inicio = i;
    size_t cifras = Digitos(t, i);
    if (i < t.size() && t[i] == decimal) {
        ++i;
        cifras += Digitos(t, i);
    }
    // Digits may sit on either side of the separator, but there must be some: ",5" gives ".5",
    // while "-" or "," alone give the empty result.
    if (cifras == 0) return {};
    std::string mantisa(t.substr(inicio, i - inicio));
    for (char& c : mantisa) {
        if (c == decimal) c = '.';
    }
    salida += mantisa;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        const size_t exponente = i++;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        // An exponent needs digits: "1e" or "1e+" is no amount.
        if (Digitos(t, i) == 0) return {};
        salida += t.substr(exponente, i - exponente);
    }
    // Anything left over rejects the whole text, such as "120.50" under ",", which stops at the
    // ".".
    return i == t.size() ? salida : std::string();
}

}  // namespace

int LeerEntero(std::string_view texto) {
    size_t i = !texto.empty() && (texto[0] == '+' || texto[0] == '-') ? 1 : 0;
    const size_t inicio = i;
    // At least one digit after the optional sign and nothing after them; from_chars alone would
    // accept "12abc" by stopping at the "a".
    const bool soloCifras = Digitos(texto, i) > 0 && i == texto.size();
    // from_chars takes a "-" but no "+".
    const std::string_view numero = texto.substr(texto.empty() || texto[0] != '+' ? 0 : inicio);
    int valor = 0;
    const auto r = std::from_chars(numero.data(), numero.data() + numero.size(), valor);
    // A value beyond int, such as "3000000000", passes the digit test but fails from_chars with
    // result_out_of_range.
    if (!soloCifras || r.ec != std::errc()) {
        throw ErrorConversion("'" + EchoedValue(texto) + "' is not a valid integer value");
    }
    return valor;
}

double LeerImporte(std::string_view texto, FormatoNumeros formato) {
    const std::string normal = ImporteNormalizado(texto, formato.decimal);
    double valor = 0;
    auto r = normal.empty() ? std::from_chars_result{nullptr, std::errc::invalid_argument}
                            : std::from_chars(normal.data(), normal.data() + normal.size(), valor);
    if (r.ec != std::errc() || r.ptr != normal.data() + normal.size()) {
        throw ErrorConversion("'" + EchoedValue(texto) + "' is not a valid floating point value");
    }
    return valor;
}

}  // namespace vivi::catalog
