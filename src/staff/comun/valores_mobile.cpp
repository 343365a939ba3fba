/*
 * Renders a column of the current query row as reply text: a decimal integer, the raw text, or a
 * number through FormatoImporteJSON with default FormatoNumeros settings.
 */
#include "staff/comun/valores_mobile.h"

#include "catalog/forms/formatos.h"

namespace vivi::staff {

std::string CodigoMobile(const db::Query& q, std::string_view columna) {
    // AsInt64 keeps codes that are beyond the 32-bit range.
    return std::to_string(q.FieldByName(columna).AsInt64());
}

std::string TextoMobile(const db::Query& q, std::string_view columna) {
    return q.FieldByName(columna).AsString();
}

std::string NumeroMobile(const db::Query& q, std::string_view columna) {
    // The service's format settings write "," as the decimal separator.
    return catalog::FormatoImporteJSON(q.FieldByName(columna).AsFloat(), catalog::FormatoNumeros{});
}

}  // namespace vivi::staff
