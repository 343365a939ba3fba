#include "webres/disponibilidad/tipos_habitacion_libres.h"

#include <string_view>

#include "catalog/forms/respuesta_json.h"
#include "webres/disponibilidad/contar_habitaciones_libres.h"

namespace vivi::webres {
namespace {

constexpr std::string_view kClaves[] = {
    "TIPOHAB_",          "DESCRIPCION",           "TIPO_CAMA",
    "ADMITE_SUPLETORIO", "ADMITE_USO_INDIVIDUAL", "ADMITE_CUNA",
    "ADMITE_MASCOTA",    "ADMITE_TERCER_HUESPED", "ADMITE_CUARTO_HUESPED",
    "ADMITE_NINO",       "ADMITE_MAXIMO_NINOS",
};
static_assert(std::size(kClaves) == std::tuple_size_v<ValoresTipoHabitacion>);

}  // namespace

std::string GetTiposHabitacionLibresJSON(db::Transaction& tx, const ServiceSettings& ini,
                                         const std::vector<ValoresTipoHabitacion>& tipos,
                                         TDateTime FEntrada, TDateTime FSalida) {
    catalog::RespuestaJSON respuesta("TIPOS_HABITACIONES");
    for (const ValoresTipoHabitacion& tipo : tipos) {
        catalog::ObjetoJSON objeto{catalog::FormatoNumeros{}};
        for (size_t i = 0; i < tipo.size(); ++i) objeto.Texto(kClaves[i], tipo[i]);
        objeto.Entero("LIBRES",
                      ContarHabitacionesLibres(tx, ini, {{FEntrada, FSalida}, tipo[0], {}}));
        respuesta.Agregar(std::move(objeto));
    }
    return respuesta.Str();
}

}  // namespace vivi::webres
