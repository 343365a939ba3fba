#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalog/forms/formatos.h"
#include "core/time/datetime.h"

namespace vivi::catalog {

// One text record: the values in the order given, joined by "--", nothing before the
// first or after the last. Values are not quoted: a value holding "--" adds a separator,
// which is how the booking engine has always received them.
class RegistroTexto {
  public:
    explicit RegistroTexto(FormatoNumeros formato);

    RegistroTexto& Texto(std::string_view valor);
    RegistroTexto& TextoNulable(const std::optional<std::string>& valor);  // NULL gives ""
    RegistroTexto& Entero(long long valor);
    RegistroTexto& Importe(double valor);   // "#0.00"
    RegistroTexto& Fecha(TDateTime valor);  // "yyyy-mm-dd"
    RegistroTexto& Indicador(bool valor);   // "S" / "N"

    const std::string& Str() const { return texto_; }

  private:
    FormatoNumeros formato_;
    std::string texto_;
    bool primero_ = true;
};

// Several records in one text: each enclosed in "[" and "]", back to back.
class ListaRegistrosTexto {
  public:
    ListaRegistrosTexto& Agregar(std::string_view registro);
    const std::string& Str() const { return texto_; }

  private:
    std::string texto_;
};

}  // namespace vivi::catalog
