#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/time/clock.h"

namespace vivi {

// A local date and time as the product keeps it: days since 30/12/1899, the time
// as the fraction of the day. Whole values are dates; nights between two dates are
// their difference.
using TDateTime = double;

TDateTime EncodeDate(int year, int month, int day);  // throws std::invalid_argument
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);

// Whole days of a value (its date part), rounding towards minus infinity as dates do.
int DateOf(TDateTime value);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// Local "now" and "today" from the service clock.
TDateTime Now();
TDateTime Today();

TDateTime FromTimePoint(clock::TimePoint tp);     // to local time
clock::TimePoint ToTimePoint(TDateTime local);    // from local time

// Formatting with the tokens yyyy, yy, mm, m, dd, d, hh, h, nn, n, ss, s, zzz; "/" and
// ":" are the Spanish separators; text in double or single quotes is literal.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string DateToStr(TDateTime value);          // dd/mm/yyyy
std::string TimeToStr(TDateTime value);          // hh:nn:ss
std::string DateTimeToStr(TDateTime value);      // date, then " " and time unless midnight;
                                                  // the time alone on day 0
std::string DateToIso(TDateTime value);          // yyyy-mm-dd

// Short date "d/m/yyyy" (one or two digits for day and month, two or four for the year).
std::optional<TDateTime> TryStrToDate(std::string_view text);
// "yyyy-mm-dd", optionally followed by " hh:nn:ss[.zzz]" or "Thh:nn:ss[.zzz]".
std::optional<TDateTime> TryIsoToDateTime(std::string_view text);

}  // namespace vivi
