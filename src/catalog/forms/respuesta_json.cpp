/*
 * Assembles JSON replies as nested ordered_json values: objects collect string members, arrays
 * collect objects or arrays by moving their values in, and RespuestaJSON wraps one array under its
 * top key and serializes it. Each object carries the separator of its call for its amounts.
 */
#include "catalog/forms/respuesta_json.h"

namespace vivi::catalog {

ObjetoJSON::ObjetoJSON(FormatoNumeros formato) : formato_(formato) {}

ObjetoJSON& ObjetoJSON::Texto(std::string_view clave, std::string_view valor) {
    // Writing a key again replaces its value in place, keeping the position the key was first
    // given.
    valor_[std::string(clave)] = std::string(valor);
    return *this;
}

ObjetoJSON& ObjetoJSON::TextoNulable(std::string_view clave,
                                     const std::optional<std::string>& valor) {
    // A null is written as the empty string, not as JSON null.
    return Texto(clave, valor ? std::string_view(*valor) : std::string_view());
}

ObjetoJSON& ObjetoJSON::Entero(std::string_view clave, long long valor) {
    return Texto(clave, FormatoEntero(valor));
}

ObjetoJSON& ObjetoJSON::Importe(std::string_view clave, double valor) {
    return Texto(clave, FormatoImporteJSON(valor, formato_));
}

ObjetoJSON& ObjetoJSON::Fecha(std::string_view clave, TDateTime valor) {
    return Texto(clave, FormatoFechaJSON(valor));
}

ObjetoJSON& ObjetoJSON::Indicador(std::string_view clave, bool valor) {
    return Texto(clave, FormatoIndicador(valor));
}

ArrayJSON& ArrayJSON::Agregar(ObjetoJSON objeto) {
    // Only the members travel; the object's separator has already been applied to its amounts.
    valor_.push_back(std::move(objeto.valor_));
    return *this;
}

ArrayJSON& ArrayJSON::Agregar(ArrayJSON array) {
    valor_.push_back(std::move(array.valor_));
    return *this;
}

RespuestaJSON::RespuestaJSON(std::string clave) : clave_(std::move(clave)) {}

RespuestaJSON& RespuestaJSON::Agregar(ObjetoJSON objeto) {
    elementos_.Agregar(std::move(objeto));
    return *this;
}

RespuestaJSON& RespuestaJSON::Agregar(ArrayJSON array) {
    elementos_.Agregar(std::move(array));
    return *this;
}

std::string RespuestaJSON::Str() const {
    nlohmann::ordered_json raiz = nlohmann::ordered_json::object();
    // Str is const, so the records are copied into the root, and the reply can be written again.
    raiz[clave_] = elementos_.valor_;
    // Text inside the program is UTF-8; should a byte sequence not be, it is replaced
    // rather than ending the call with half a reply.
    return raiz.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vivi::catalog
