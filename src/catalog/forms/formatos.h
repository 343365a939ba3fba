#pragma once

#include <string>
#include <string_view>

#include "core/time/datetime.h"

namespace vivi::catalog {

// The decimal separator of one call. It travels with the call, never through shared
// state, so a call that writes with "." cannot change what another call writes or reads.
// "," is what a Spanish account writes, and the default.
struct FormatoNumeros {
    char decimal = ',';
};

// The text form of each kind of value in text records and JSON replies. Records and JSON
// share integers, texts and flags; dates and amounts differ between the two.
std::string FormatoEntero(long long valor);
std::string_view FormatoIndicador(bool valor);  // "S" or "N"

// "yyyy-mm-dd".
std::string FormatoFechaRegistro(TDateTime valor);
// The default date-time text: the date alone, the time alone below one day, or both.
std::string FormatoFechaJSON(TDateTime valor);

// "#0.00": at least one digit, exactly two decimals, no grouping. A value halfway between
// two cents rounds away from zero.
std::string FormatoImporteRegistro(double valor, FormatoNumeros formato);
// The shortest general text with up to 15 significant digits: 10, 10,5, 1E20, 1E-5.
std::string FormatoImporteJSON(double valor, FormatoNumeros formato);

}  // namespace vivi::catalog
