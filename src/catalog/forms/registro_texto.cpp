/*
 * Builds the flat "--"-joined records and their bracketed lists, turning each value into text
 * through the shared formatters, with amounts in the record's own separator.
 */
#include "catalog/forms/registro_texto.h"

namespace vivi::catalog {

RegistroTexto::RegistroTexto(FormatoNumeros formato) : formato_(formato) {}

RegistroTexto& RegistroTexto::Texto(std::string_view valor) {
    // The separator goes before every value but the first, so nothing trails the last one.
    if (!primero_) texto_ += "--";
    primero_ = false;
    texto_ += valor;
    return *this;
}

RegistroTexto& RegistroTexto::TextoNulable(const std::optional<std::string>& valor) {
    // A null still takes its place as an empty field, so the values after it keep their positions.
    return Texto(valor ? std::string_view(*valor) : std::string_view());
}

RegistroTexto& RegistroTexto::Entero(long long valor) { return Texto(FormatoEntero(valor)); }

RegistroTexto& RegistroTexto::Importe(double valor) {
    return Texto(FormatoImporteRegistro(valor, formato_));
}

RegistroTexto& RegistroTexto::Fecha(TDateTime valor) { return Texto(FormatoFechaRegistro(valor)); }

RegistroTexto& RegistroTexto::Indicador(bool valor) { return Texto(FormatoIndicador(valor)); }

ListaRegistrosTexto& ListaRegistrosTexto::Agregar(std::string_view registro) {
    texto_ += '[';
    texto_ += registro;
    texto_ += ']';
    return *this;
}

}  // namespace vivi::catalog
