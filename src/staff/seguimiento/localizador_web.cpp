#include "staff/seguimiento/localizador_web.h"

#include <algorithm>

#include "core/db/query.h"

namespace vivi::staff {
namespace {

constexpr size_t kCifras = 7;

// The stored locator is the letter, the booking date as yyyymmdd and the seven digits.
constexpr std::string_view kReservaPorLocalizador =
    "SELECT RESERVA_ FROM RESERVA_VESTORA WHERE SUBSTRING(LOCALIZADOR_ FROM 1 FOR 1) = :LETRA "
    "AND SUBSTRING(LOCALIZADOR_ FROM 10 FOR 16) = :CIFRAS";

bool EsCifra(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string CifrasLocalizador(std::string_view texto) {
    return texto.size() <= 1 ? std::string() : std::string(texto.substr(1, kCifras));
}

LocalizadorWeb LeerLocalizadorWeb(std::string_view texto) {
    const std::string_view cifras = texto.size() > 1 ? texto.substr(1) : std::string_view();
    if (texto.empty() || (texto[0] != 'R' && texto[0] != 'P') || cifras.size() != kCifras ||
        !std::all_of(cifras.begin(), cifras.end(), EsCifra)) {
        throw LocalizadorNoValido("Localizador no válido: " + std::string(texto));
    }
    LocalizadorWeb loc{std::string(1, texto[0]), std::string(cifras), 0};
    loc.numero = std::stoi(loc.cifras);
    return loc;
}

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
