#pragma once

#include <string>
#include <string_view>

#include "catalog/forms/formatos.h"
#include "core/time/datetime.h"

namespace vivi::webres {

// Cuts a record of the booking engine into its "--"-separated fields, front to back.
// No quoting, no trimming. When no separator is left the field is empty and the rest
// loses only its first character, so every later field cut this way is empty too;
// fields that read the rest itself (the last, uncut fields and the flags) still see it.
class CorteCampos {
  public:
    explicit CorteCampos(std::string_view texto) : resto_(texto) {}

    // The next field's text; advances past its separator.
    std::string_view Campo();
    // What has not been cut yet.
    std::string_view Resto() const { return resto_; }

    // The next field read as each kind of value of these records.
    std::string Texto();
    int Entero();                                     // empty: 0
    TDateTime Fecha();                                // exactly ten characters, else 0 (no date)
    double Importe(catalog::FormatoNumeros formato);  // empty: 0
    // The first character of the rest at this field; "N" when the field is empty.
    std::string Indicador();

  private:
    std::string_view resto_;
};

// Year from characters 1-4, month 6-7, day 9-10 of the text (whatever stands at 5 and
// 8, and as much as a shorter text holds). Throws catalog::ErrorConversion: the part's
// integer error, or "Invalid argument to date encode" for a day that does not exist.
TDateTime FechaDeTexto(std::string_view texto);

// Bytes of the UTF-8 character that starts the text (1 for a stray byte, 0 when empty):
// the records' "first character" is a character, not a byte.
size_t LargoPrimerCaracter(std::string_view texto);

}  // namespace vivi::webres
