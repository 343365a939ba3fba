#include "webres/disponibilidad/tipo_de_habitacion.h"

#include "core/db/query.h"

namespace vivi::webres {
namespace {

constexpr std::string_view kTipoDeHabitacion =
    "SELECT TIPOHAB_ FROM HABITACION WHERE HABITACION_=:HABITACION_";

}  // namespace

std::optional<std::string> TipoDeHabitacion(db::Transaction& tx, std::string_view habitacion) {
    db::Query q(tx);
    q.Add(kTipoDeHabitacion);
    q.SetString("HABITACION_", habitacion);
    q.Open();
    if (q.Eof()) return std::nullopt;
    return q.FieldByName("TIPOHAB_").AsString();
}

}  // namespace vivi::webres
