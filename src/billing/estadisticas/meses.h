#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/forms/respuesta_json.h"

namespace vivi::billing {

// The most years one statistics call answers. Each year costs a statement per day (or
// per month), so a list as long as a request body would hold a worker for hours; the
// booking engine asks for a few.
constexpr std::size_t kMaxAniosEstadisticas = 20;

// A list of more years than kMaxAniosEstadisticas.
class DemasiadosAnios : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The years of a statistics request, "2025--2026", in order and with repeats. A text with
// no "--" after its first character is one piece; a trailing "--" adds none. More than
// kMaxAniosEstadisticas pieces throw DemasiadosAnios as soon as the first one too many is
// found, so the rest of the text is never split.
std::vector<std::string> PartirAnios(std::string_view Anios);

// A piece read as a calendar year, 1 to 9999; anything else throws
// catalog::ErrorConversion.
int LeerAnio(std::string_view pieza);

// One year's twelve month values, January first, already written as text.
using ValoresMes = std::array<std::string, 12>;

// "[2026--v1,v2,...,v12]".
std::string GrupoAnio(std::string_view anio, const ValoresMes& valores);
// {"ENERO":"v1",...,"DICIEMBRE":"v12"}.
catalog::ObjetoJSON ObjetoMeses(const ValoresMes& valores);

// The month values of the year that a piece of Anios names.
using ValoresDelAnio = std::function<ValoresMes(std::string_view pieza)>;
// The groups of all the years of Anios, back to back ("" for no year).
std::string ListaAnios(std::string_view Anios, const ValoresDelAnio& valores);
// {"<clave>":[{...months of the first year...},...]}; the objects do not name their year.
std::string RespuestaAnios(std::string clave, std::string_view Anios,
                           const ValoresDelAnio& valores);

}  // namespace vivi::billing
