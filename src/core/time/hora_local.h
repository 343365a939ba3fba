#pragma once

#include "core/time/clock.h"
#include "core/time/datetime.h"

namespace vivi {

// The instants that a local date and time names in this process's zone (TZ, else the
// system's). Most of the year it names one, and both members are that one. In the hour
// that repeats when the clocks go back it names two: `primero` under the offset before the
// change, `ultimo` under the one after. The hour that the clocks skip was never shown by a
// clock of the zone: its members are the instants it would name under the offsets on
// either side of the change, the change itself lying between them.
struct InstantesLocales {
    clock::TimePoint primero;
    clock::TimePoint ultimo;
};

InstantesLocales InstantesDeHoraLocal(TDateTime local);

}  // namespace vivi
