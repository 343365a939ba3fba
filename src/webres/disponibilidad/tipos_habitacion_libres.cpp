/*
 * Builds the web list of room types, one JSON object per type. Each object holds the type's text
 * values under kClavesTipoHabitacion and its free-room count for the stay.
 */
#include "webres/disponibilidad/tipos_habitacion_libres.h"

#include <string_view>

#include "catalog/forms/respuesta_json.h"
#include "webres/disponibilidad/contar_habitaciones_libres.h"

namespace vivi::webres {

std::string GetTiposHabitacionLibresJSON(db::Transaction& tx, const ServiceSettings& ini,
                                         const std::vector<ValoresTipoHabitacion>& tipos,
                                         TDateTime FEntrada, TDateTime FSalida) {
    catalog::RespuestaJSON respuesta("TIPOS_HABITACIONES");
    for (const ValoresTipoHabitacion& tipo : tipos) {
        catalog::ObjetoJSON objeto{catalog::FormatoNumeros{}};
        // tipo.size() equals the number of keys, which the header's static_assert enforces, so i
        // always indexes a valid key.
        for (size_t i = 0; i < tipo.size(); ++i) objeto.Texto(kClavesTipoHabitacion[i], tipo[i]);
        objeto.Entero("LIBRES",
                      ContarHabitacionesLibres(tx, ini, {{FEntrada, FSalida}, tipo[0], {}}));
        respuesta.Agregar(std::move(objeto));
    }
    return respuesta.Str();
}

}  // namespace vivi::webres
