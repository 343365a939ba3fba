#pragma once

#include <chrono>
#include <optional>

namespace vivi::clock {

using TimePoint = std::chrono::system_clock::time_point;

// The service's one source of "now". Tests (and the service under the environment
// variable VIVIZODOVO_NOW, "yyyy-mm-dd hh:nn:ss" local time) can fix it.
TimePoint Now();

// Fixes "now" at the given instant (nullopt returns to the system clock).
void SetNowForTesting(std::optional<TimePoint> fixed);

// True when `ahora` is within `plazo` after `t`. A clock set back counts as time gone by:
// it ends what `t` started rather than stretching it.
inline bool Dentro(TimePoint t, TimePoint ahora, TimePoint::duration plazo) {
    return t <= ahora && ahora - t < plazo;
}

}  // namespace vivi::clock
