#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/forms/formatos.h"
#include "core/time/datetime.h"

namespace vivi::catalog {

// One JSON object of a reply: its members keep the order in which they are added, and
// every value is a JSON string (numbers, dates and flags are written as text first).
class ObjetoJSON {
  public:
    explicit ObjetoJSON(FormatoNumeros formato);

    ObjetoJSON& Texto(std::string_view clave, std::string_view valor);
    ObjetoJSON& TextoNulable(std::string_view clave, const std::optional<std::string>& valor);
    ObjetoJSON& Entero(std::string_view clave, long long valor);
    ObjetoJSON& Importe(std::string_view clave, double valor);   // 10, 10,5
    ObjetoJSON& Fecha(std::string_view clave, TDateTime valor);  // date, time, or both
    ObjetoJSON& Indicador(std::string_view clave, bool valor);   // "S" / "N"

  private:
    friend class ArrayJSON;
    friend class RespuestaJSON;
    FormatoNumeros formato_;
    nlohmann::ordered_json valor_ = nlohmann::ordered_json::object();
};

// An array of objects, or of arrays, for replies that nest a header with its details.
class ArrayJSON {
  public:
    ArrayJSON& Agregar(ObjetoJSON objeto);
    ArrayJSON& Agregar(ArrayJSON array);

  private:
    friend class RespuestaJSON;
    nlohmann::ordered_json valor_ = nlohmann::ordered_json::array();
};

// A JSON reply: one object whose one member, the top key, holds the array of records.
// With no record it is {"KEY":[]}.
class RespuestaJSON {
  public:
    explicit RespuestaJSON(std::string clave);

    RespuestaJSON& Agregar(ObjetoJSON objeto);
    RespuestaJSON& Agregar(ArrayJSON array);

    // Compact, keys in order, escaped as JSON requires (quote, backslash, control
    // characters); letters outside ASCII stay as UTF-8.
    std::string Str() const;

  private:
    std::string clave_;
    ArrayJSON elementos_;
};

}  // namespace vivi::catalog
