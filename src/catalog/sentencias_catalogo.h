#pragma once

#include <string_view>

// The board-type list's statement, in a header of its own because the benchmark's database
// ceiling (bench/bd) must run this very text.
namespace vivi::catalog::sentencias {

inline constexpr std::string_view kSelectRegimenes =
    "SELECT REGIMEN_, REGIMEN, DESAYUNO, COMIDA, CENA FROM REGIMEN\n"
    "ORDER BY REGIMEN_ ASC;";

}  // namespace vivi::catalog::sentencias
