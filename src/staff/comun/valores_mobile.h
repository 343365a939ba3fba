#pragma once

#include <string>
#include <string_view>

#include "core/db/query.h"

namespace vivi::staff {

// The text forms of a column's value in the staff app's JSON replies, each read from the
// current row of `q` by column name.

// The column as an integer in decimal; NULL gives "0".
std::string CodigoMobile(const db::Query& q, std::string_view columna);
// The column's text as the database layer gives it; NULL gives the empty text.
std::string TextoMobile(const db::Query& q, std::string_view columna);
// The column as a number in the general format (up to 15 significant digits, the
// decimal separator only when there is a fraction); NULL gives "0".
std::string NumeroMobile(const db::Query& q, std::string_view columna);

}  // namespace vivi::staff
