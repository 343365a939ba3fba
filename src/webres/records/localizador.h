#pragma once

#include <string>
#include <string_view>

#include "core/time/datetime.h"

namespace vivi::webres {

// Kind codes of a web reservation as the web methods pass and return them.
inline constexpr std::string_view kSinHabitacion = "SINH";  // provisional, by room type
inline constexpr std::string_view kConHabitacion = "CONH";  // firm, one room per detail

// Only "SINH" is provisional: any other kind text is treated as firm.
inline bool EsProvisional(std::string_view tipo) { return tipo == kSinHabitacion; }

// DESCRIPCION of the PROCEDENCIA row every web reservation carries.
inline constexpr std::string_view kProcedenciaWeb = "Página Web";

// "R" (firm) or "P" (provisional), the booking date as yyyymmdd and the reservation
// number zero-padded to seven digits (longer numbers in full): R202403150000042.
std::string Localizador(bool firme, TDateTime fecha_reserva, int numero);

}  // namespace vivi::webres
