#pragma once

#include <stdexcept>
#include <string_view>

#include "catalog/forms/formatos.h"

namespace vivi::catalog {

// A text that does not read as the value it must be. Its message is the one that goes to
// the log ("'12.5' is not a valid floating point value").
class ErrorConversion : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The whole text as a decimal integer: an optional sign and digits, nothing else (no
// blanks). Throws ErrorConversion "'<text>' is not a valid integer value".
int LeerEntero(std::string_view texto);

// The whole text as an amount written with the call's separator: optional sign, digits
// with at most one separator, an optional exponent; no grouping, no blanks. Under ","
// the text 120,50 is 120.5 and 120.50 is no number. Throws ErrorConversion
// "'<text>' is not a valid floating point value".
double LeerImporte(std::string_view texto, FormatoNumeros formato);

}  // namespace vivi::catalog
