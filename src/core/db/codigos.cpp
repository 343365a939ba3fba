/*
 * Compares codes with trailing blanks dropped; a code made only of blanks becomes empty, so it
 * matches the empty code.
 */
#include "core/db/codigos.h"

namespace vivi::db {

std::string_view SinBlancosFinales(std::string_view codigo) {
    const size_t fin = codigo.find_last_not_of(' ');
    return fin == std::string_view::npos ? std::string_view() : codigo.substr(0, fin + 1);
}

bool MismoCodigo(std::string_view a, std::string_view b) {
    return SinBlancosFinales(a) == SinBlancosFinales(b);
}

}  // namespace vivi::db
