#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vivi::staff {

// The short locator that the booking engine sends back to follow a reservation up: the
// letter of the stored locator and the reservation number in seven digits ("R0000042").
// The booking date of the stored locator is left out.
struct LocalizadorWeb {
    std::string letra;   // "R" or "P"
    std::string cifras;  // the seven digits, as sent
    int numero = 0;
};

// A text that is not a short locator. Only the exact form is taken, so that a stored
// sixteen-character locator or a stray text never names some other reservation.
class LocalizadorNoValido : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

LocalizadorWeb LeerLocalizadorWeb(std::string_view texto);

// The characters that name the number in the log: 2 to 8 of the text as sent.
std::string CifrasLocalizador(std::string_view texto);

}  // namespace vivi::staff
