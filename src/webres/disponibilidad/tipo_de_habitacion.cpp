/*
 * Looks up one of the hotel's rooms by code in HABITACION, within the caller's transaction.
 * TipoDeHabitacion reuses HabitacionDelHotel and keeps only the type.
 */
#include "webres/disponibilidad/tipo_de_habitacion.h"

#include "core/db/query.h"

namespace vivi::webres {
namespace {

constexpr std::string_view kHabitacionDelHotel =
    "SELECT HABITACION_, TIPOHAB_ FROM HABITACION WHERE HABITACION_=:HABITACION_";

}  // namespace

std::optional<HabitacionHotel> HabitacionDelHotel(db::Transaction& tx,
                                                  std::string_view habitacion) {
    db::Query q(tx);
    q.Add(kHabitacionDelHotel);
    q.SetString("HABITACION_", habitacion);
    q.Open();
    // No matching row gives nullopt; when there is a row, only the first one is read.
    if (q.Eof()) return std::nullopt;
    return HabitacionHotel{q.FieldByName("HABITACION_").AsString(),
                           q.FieldByName("TIPOHAB_").AsString()};
}

std::optional<std::string> TipoDeHabitacion(db::Transaction& tx, std::string_view habitacion) {
    auto h = HabitacionDelHotel(tx, habitacion);
    if (!h) return std::nullopt;
    // Moves the type out of the local result instead of copying it.
    return std::move(h->tipo);
}

}  // namespace vivi::webres
