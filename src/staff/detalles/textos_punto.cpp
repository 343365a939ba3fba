/*
 * Turns columns into reply texts with "." as the decimal separator, passed explicitly to
 * FormatoImporteJSON; only float columns are reformatted, the rest keep AsString.
 */
#include "staff/detalles/textos_punto.h"

#include "catalog/forms/formatos.h"

namespace vivi::staff {

std::string TextoColumnaPunto(const db::Field& f) {
    // Only float columns are sent through TextoFloatPunto; integers, dates and text keep the
    // database layer's rendering.
    if (f.kind() == db::FieldValue::Kind::kFloat) return TextoFloatPunto(f);
    return f.AsString();
}

std::string TextoFloatPunto(const db::Field& f) {
    return catalog::FormatoImporteJSON(f.AsFloat(), catalog::FormatoNumeros{'.'});
}

}  // namespace vivi::staff
