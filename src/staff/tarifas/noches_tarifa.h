#pragma once

#include <string>
#include <vector>

#include "core/time/datetime.h"
#include "staff/marco/marco_mobile.h"

namespace vivi::staff {

// The calendar dates of a stay's nights: from `entrada`, one day at a time, while the
// night (with the arrival's time of day) is before `salida`.
std::vector<int> NochesEstancia(TDateTime entrada, TDateTime salida);

// Per night, the codes of the periods that hold it and in which the rate has prices
// (precios) or supplements (!precios), joined by "/"; the nights' entries joined by "-",
// an entry being added without "-" while the list is still empty.
std::string PeriodosNoches(LlamadaMobile& l, int tarifa, const std::vector<int>& noches,
                           bool precios);

// Per night, the season code of its date in the calendar, each followed by "-" (an empty
// entry for a date the calendar lacks).
std::string TemporadasNoches(LlamadaMobile& l, const std::vector<int>& noches);

}  // namespace vivi::staff
