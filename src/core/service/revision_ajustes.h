#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ini/ini_file.h"

namespace vivi {

struct AvisoAjuste {
    std::uint8_t nivel;
    std::string texto;
};

// Checks VivizodOvo.ini as a whole, as the service starts: one line for each value that
// the service cannot take as written (what it uses instead), and for each key or section
// of the file that it does not know or never reads (a key before the first section, a
// line without "=", a repeated section or key, a room key that names no room). The
// client password is the credential's to judge (CredencialClientes::Leer). Lines name the
// file, the section, the key, the value and the line number.
std::vector<AvisoAjuste> RevisarAjustes(const TIniFile& ini);

}  // namespace vivi
