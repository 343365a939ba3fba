/*
 * Serves two fixed lists, identity document types and card types, as plain lines or as JSON
 * replies built from the same arrays, so both forms offer the same entries in the same order.
 */
#include "catalog/listas_fijas.h"

#include <span>
#include <string_view>

#include "catalog/forms/respuesta_json.h"

namespace vivi::catalog {
namespace {

constexpr std::string_view kTiposDocumentoIdentidad[] = {
    "NIF - D",
    "CIF",
    "Permiso de conducir - C",
    "Pasaporte - P",
    "Carta o documento de identidad - I",
    "Permiso de residencia español - N",
    "Permiso de residencia de un país de la UE - X",
};

constexpr std::string_view kTiposTarjeta[] = {"4B", "American Express", "Master Card", "Visa"};

// Each entry becomes one line of the text reply, in array order.
http::StringList Lista(std::span<const std::string_view> elementos) {
    http::StringList lista;
    for (std::string_view e : elementos) lista.lines.emplace_back(e);
    return lista;
}

std::string ListaJSON(std::string claveRaiz, std::string_view clave,
                      std::span<const std::string_view> elementos) {
    RespuestaJSON respuesta(std::move(claveRaiz));
    for (std::string_view e : elementos)
        respuesta.Agregar(ObjetoJSON{FormatoNumeros{}}.Texto(clave, e));
    return respuesta.Str();
}

}  // namespace

http::StringList GetTiposDocumentosIdentidad(http::CallContext&) {
    return Lista(kTiposDocumentoIdentidad);
}

std::string GetTiposDocumentosIdentidadJSON(http::CallContext&) {
    return ListaJSON("TIPOS_DOCUMENTO_IDENTIDAD", "TIPO_DOCUMENTO_IDENTIDAD",
                     kTiposDocumentoIdentidad);
}

http::StringList GetTiposTarjeta(http::CallContext&) { return Lista(kTiposTarjeta); }

std::string GetTiposTarjetaJSON(http::CallContext&) {
    return ListaJSON("TIPOS_TARJETA", "TIPO_TARJETA", kTiposTarjeta);
}

}  // namespace vivi::catalog
