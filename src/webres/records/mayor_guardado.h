#pragma once

#include <cstddef>

#include "core/service/limite_noches.h"

namespace vivi::webres {

// The longest request line of the largest GuardarReserva the service accepts, as the
// framework's clients send it: a GET whose three records are percent-encoded path segments.
// Each record is taken at its widest legal form, every character at its costliest once
// encoded, so that no save the method would store is refused for the length of its line.
namespace mayor_guardado {

// A character of a text field: up to three bytes in UTF-8 (the euro sign, among the
// characters the hotel database holds), each written "%XX".
inline constexpr std::size_t kTexto = 9;
// Any other character (digits, signs, separators, brackets): one byte, "%XX" at most.
inline constexpr std::size_t kOtro = 3;
// Fields that are not text, in characters: a date "yyyy-mm-dd", an integer "-2147483648",
// an amount the longest a double is written ("-2,2250738585072014e-308"), a flag.
inline constexpr std::size_t kFecha = 10;
inline constexpr std::size_t kEntero = 11;
inline constexpr std::size_t kImporte = 24;
inline constexpr std::size_t kIndicador = 1;
inline constexpr std::size_t kSeparador = 2;  // "--"

constexpr std::size_t Bytes(std::size_t texto, std::size_t otros) {
    return texto * kTexto + otros * kOtro;
}

// The header: holder (TITULAR, 150), phone (TELEFONO, 30) and remarks (OBSERVACIONES,
// 4000) as text; booking date, deposit, notice days and fee; six separators.
inline constexpr std::size_t kCabecera =
    Bytes(150 + 30 + 4000, kFecha + kImporte + kEntero + kImporte + 6 * kSeparador);
// The customer: its fourteen text columns (document type 60, DNI 30, name and surnames 100
// each, sex 10, address 200, town 100, two phones 30 each, postcode 10, e-mail 100, card
// type and number 30 each); three dates, four codes; 21 separators.
inline constexpr std::size_t kCliente =
    Bytes(60 + 30 + 3 * 100 + 10 + 200 + 100 + 2 * 30 + 10 + 100 + 2 * 30,
          3 * kFecha + 4 * kEntero + 21 * kSeparador);
// A room line: room or room type and board type (10 each) as text; two dates, seven flags,
// four integers, eight amounts; 22 separators and its two brackets.
inline constexpr std::size_t kLinea =
    Bytes(2 * 10, 2 * kFecha + 7 * kIndicador + 4 * kEntero + 8 * kImporte + 22 * kSeparador + 2);
// "GET /cloud/service/TVivizodOvo/%22GuardarReserva%22/", a "/" after each record and
// " HTTP/1.1" with its line end, with room to spare.
inline constexpr std::size_t kResto = 128;

}  // namespace mayor_guardado

inline constexpr std::size_t kMayorLineaGuardarReserva =
    mayor_guardado::kResto + mayor_guardado::kCabecera + mayor_guardado::kCliente +
    static_cast<std::size_t>(kMaxHabitacionesReserva) * mayor_guardado::kLinea;

}  // namespace vivi::webres
