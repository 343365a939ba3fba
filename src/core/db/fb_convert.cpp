/*
 * Converts between TDateTime, whose whole part counts days and whose fraction is the time of day,
 * and Firebird's separate date and time encodings.
 */
#include "core/db/fb_convert.h"

#include <cmath>

namespace vivi::db::fb {
namespace {

// ISC dates count days from 17/11/1858; TDateTime counts them from 30/12/1899.
constexpr int kIscDateOfTDateTimeZero = 15018;
constexpr double kTicksPerDay = 86400.0 * ISC_TIME_SECONDS_PRECISION;

}  // namespace

ISC_DATE EncodeIscDate(TDateTime value) { return DateOf(value) + kIscDateOfTDateTimeZero; }

ISC_TIME EncodeIscTime(TDateTime value) {
    double fraction = value - std::floor(value);
    auto ticks = static_cast<ISC_TIME>(std::llround(fraction * kTicksPerDay));
    // Rounding a fraction just below one day can reach kTicksPerDay, which is no time of that day,
    // so it is held at the day's last tick.
    return ticks >= kTicksPerDay ? static_cast<ISC_TIME>(kTicksPerDay - 1) : ticks;
}

TDateTime DecodeIscDate(ISC_DATE date) { return date - kIscDateOfTDateTimeZero; }

TDateTime DecodeIscTime(ISC_TIME time) { return time / kTicksPerDay; }

TDateTime DecodeIscTimestamp(const ISC_TIMESTAMP& stamp) {
    return DecodeIscDate(stamp.timestamp_date) + DecodeIscTime(stamp.timestamp_time);
}

}  // namespace vivi::db::fb
