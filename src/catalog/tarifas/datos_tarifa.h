#pragma once

#include <string>
#include <vector>

#include "catalog/forms/formatos.h"
#include "catalog/forms/respuesta_json.h"
#include "catalog/tarifas/tarifa_actual.h"

namespace vivi::catalog {

// The conditions a guest sees before booking under the rate, one value per line (eighteen
// lines; neither code nor name).
std::vector<std::string> LineasDatosTarifa(const TarifaActual& tarifa, FormatoNumeros formato);

// The same conditions as one object of the rate's JSON description, with the code asked for
// and the rate's name; the offers describe each of their rates with it.
ObjetoJSON ObjetoDatosTarifa(int CodigoTarifa, const TarifaActual& tarifa, FormatoNumeros formato);

}  // namespace vivi::catalog
