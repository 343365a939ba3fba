#pragma once

#include <string>

#include "core/db/field.h"

namespace vivi::staff {

// Value texts of the reservation details. The app reads their numbers with "." whatever
// the service's own separator, so these never take the call's or the process's format.

// The column as the database layer renders it, but with "." in decimal numbers:
// NULL "", integers in decimal, decimals in the general form ("150.5", "100"),
// dates in the short date form (with the time only when there is one), text as it is.
std::string TextoColumnaPunto(const db::Field& f);

// The column read as a number (NULL is 0), general form with "." ("0" for zero).
std::string TextoFloatPunto(const db::Field& f);

}  // namespace vivi::staff
