#include "catalog/forms/formatos.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vivi::catalog {
namespace {

// Written as the product's number formatting writes values that are not numbers.
std::string NoFinito(double valor) {
    if (std::isnan(valor)) return "NAN";
    return valor < 0 ? "-INF" : "INF";
}

// Rounds to whole cents, halfway away from zero. The product of the multiplication may
// itself have been rounded onto a half; its exact error decides which side the value was.
double CentimosRedondeados(double valor) {
    const double escalado = valor * 100.0;
    double centimos = std::round(escalado);
    if (std::fabs(centimos - escalado) == 0.5) {
        const double error = std::fma(valor, 100.0, -escalado);
        if (error > 0) centimos = std::ceil(escalado);
        if (error < 0) centimos = std::floor(escalado);
    }
    return centimos;
}

// "1e+20" -> "1E20", "1.5e-07" -> "1.5E-7", as the general number text writes exponents.
void ExponenteGeneral(std::string& texto) {
    const auto e = texto.find('e');
    if (e == std::string::npos) return;
    std::string exponente = texto.substr(e + 1);
    std::string signo;
    if (!exponente.empty() && (exponente[0] == '+' || exponente[0] == '-')) {
        if (exponente[0] == '-') signo = "-";
        exponente.erase(0, 1);
    }
    const auto primera = exponente.find_first_not_of('0');
    exponente = primera == std::string::npos ? "0" : exponente.substr(primera);
    texto = texto.substr(0, e) + "E" + signo + exponente;
}

void CambiarSeparador(std::string& texto, char decimal) {
    for (char& c : texto) {
        if (c == '.') c = decimal;
    }
}

}  // namespace

std::string FormatoEntero(long long valor) { return std::to_string(valor); }

std::string_view FormatoIndicador(bool valor) { return valor ? "S" : "N"; }

std::string FormatoFechaRegistro(TDateTime valor) { return DateToIso(valor); }

std::string FormatoFechaJSON(TDateTime valor) { return DateTimeToStr(valor); }

std::string FormatoImporteRegistro(double valor, FormatoNumeros formato) {
    if (!std::isfinite(valor)) return NoFinito(valor);
    const double centimos = CentimosRedondeados(valor);
    std::string texto;
    if (std::fabs(centimos) < 9e15) {
        const long long c = std::llabs(static_cast<long long>(centimos));
        texto = (centimos < 0 ? "-" : "") + std::to_string(c / 100) + "." +
                std::to_string(c % 100 / 10) + std::to_string(c % 10);
    } else {
        // Beyond exact cents a double has no fraction left to round.
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::fixed, 2);
        texto.assign(buf, r.ptr);
    }
    CambiarSeparador(texto, formato.decimal);
    return texto;
}

std::string FormatoImporteJSON(double valor, FormatoNumeros formato) {
    if (!std::isfinite(valor)) return NoFinito(valor);
    if (valor == 0) return "0";  // no "-0"
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::general, 15);
    std::string texto(buf, r.ptr);
    ExponenteGeneral(texto);
    CambiarSeparador(texto, formato.decimal);
    return texto;
}

}  // namespace vivi::catalog
