#pragma once

#include <string_view>

namespace vivi::db {

// Firebird compares texts as if the shorter were padded with blanks: "101" and "101 " are
// one room to every statement. Where our own code matches codes that it also hands to SQL
// (rooms, room types), it compares them the same way, or a room that the statements take
// for one would be two to us, and one to be kept would be one to be deleted.
std::string_view SinBlancosFinales(std::string_view codigo);
bool MismoCodigo(std::string_view a, std::string_view b);

// Orders such codes for sets and maps, trailing blanks left out.
struct CodigoMenor {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return SinBlancosFinales(a) < SinBlancosFinales(b);
    }
};

}  // namespace vivi::db
