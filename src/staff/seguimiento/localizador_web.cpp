#include "staff/seguimiento/localizador_web.h"

#include <stdexcept>
#include <string_view>

#include "core/db/query.h"

namespace vivi::staff {
namespace {

// The stored locator is the letter, the booking date as yyyymmdd and the seven digits.
constexpr std::string_view kReservaPorLocalizador =
    "SELECT RESERVA_ FROM RESERVA_VESTORA WHERE SUBSTRING(LOCALIZADOR_ FROM 1 FOR 1) = :LETRA "
    "AND SUBSTRING(LOCALIZADOR_ FROM 10 FOR 16) = :CIFRAS";

}  // namespace

int ReservaFirmeDe(db::Transaction& tx, const LocalizadorWeb& loc) {
    db::Query q(tx);
    q.Add(kReservaPorLocalizador);
    q.SetString("LETRA", loc.letra).SetString("CIFRAS", loc.cifras);
    q.Open();
    if (q.Eof()) throw std::runtime_error("No existe ninguna reserva con ese localizador");
    const int reserva = q.get<int>("RESERVA_");
    q.Next();
    if (!q.Eof()) throw std::runtime_error("Hay varias reservas con ese localizador");
    q.Close();
    return reserva;
}

}  // namespace vivi::staff
