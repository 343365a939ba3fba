/*
 * Splits the year list of a statistics request and writes the per-year month values in two answer
 * shapes. PartirAnios feeds both ListaAnios and RespuestaAnios. Each of these calls the
 * ValoresDelAnio callback once per piece, in order, and wraps the result with GrupoAnio or
 * ObjetoMeses.
 */
#include "billing/estadisticas/meses.h"

#include "catalog/forms/lectura.h"

namespace vivi::billing {
namespace {

constexpr std::string_view kSeparador = "--";
constexpr std::array<std::string_view, 12> kNombresMes = {
    "ENERO", "FEBRERO", "MARZO",      "ABRIL",   "MAYO",      "JUNIO",
    "JULIO", "AGOSTO",  "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE",
};

}  // namespace

std::vector<std::string> PartirAnios(std::string_view Anios) {
    std::vector<std::string> piezas;
    std::string_view resto = Anios;
    while (!resto.empty()) {
        // The limit is checked before a piece is added. With 20 pieces taken and text still left,
        // the 21st throws while splitting, before any callback runs, so a list that is too long
        // makes no query at all.
        if (piezas.size() == kMaxAniosEstadisticas)
            throw DemasiadosAnios("Demasiados años en la consulta: más de " +
                                  std::to_string(kMaxAniosEstadisticas) + ".");
        const size_t pos = resto.find(kSeparador);
        // A "--" at position 0 is not a separator. "2025----2026" gives "2025" and then "--2026"
        // as one piece made of the whole rest.
        if (pos != std::string_view::npos && pos > 0) {
            piezas.emplace_back(resto.substr(0, pos));
            resto.remove_prefix(pos + kSeparador.size());
        } else {
            piezas.emplace_back(resto);
            resto = {};
        }
    }
    return piezas;
}

int LeerAnio(std::string_view pieza) {
    const int anio = catalog::LeerEntero(pieza);
    if (anio < 1 || anio > 9999) throw catalog::ErrorConversion("Invalid argument to date encode");
    return anio;
}

std::string GrupoAnio(std::string_view anio, const ValoresMes& valores) {
    std::string grupo = "[";
    grupo += anio;
    grupo += kSeparador;
    for (size_t m = 0; m < valores.size(); ++m) {
        if (m > 0) grupo += ',';
        grupo += valores[m];
    }
    grupo += ']';
    return grupo;
}

catalog::ObjetoJSON ObjetoMeses(const ValoresMes& valores) {
    catalog::ObjetoJSON objeto(catalog::FormatoNumeros{});
    // kNombresMes[m] names slot m, so ValoresMes and the names must both stay in January-first
    // order.
    for (size_t m = 0; m < valores.size(); ++m) objeto.Texto(kNombresMes[m], valores[m]);
    return objeto;
}

std::string ListaAnios(std::string_view Anios, const ValoresDelAnio& valores) {
    std::string lista;
    for (const std::string& pieza : PartirAnios(Anios)) lista += GrupoAnio(pieza, valores(pieza));
    return lista;
}

std::string RespuestaAnios(std::string clave, std::string_view Anios,
                           const ValoresDelAnio& valores) {
    catalog::RespuestaJSON respuesta(std::move(clave));
    for (const std::string& pieza : PartirAnios(Anios))
        respuesta.Agregar(ObjetoMeses(valores(pieza)));
    return respuesta.Str();
}

}  // namespace vivi::billing
