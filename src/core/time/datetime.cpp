/*
 * Handles dates as TDateTime doubles counting days from 1899-12-30: the whole part is the date and
 * the fraction the time of day. Calendar dates are converted through day counts relative to
 * 1970-01-01 and then shifted to the 1899 epoch. Conversions to and from clock time points go
 * through the C library's local-time functions. Formatting decodes the value once and then walks a
 * pattern of tokens. The parsers check each field and finish through TryEncodeDate, so an
 * impossible date yields nullopt.
 */
#include "core/time/datetime.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace vivi {
namespace {

// Days from 0001-01-01 (proleptic Gregorian) using the civil-from-days algorithm.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last. e.g. (1970,1,1) becomes year 1969, month
    // 10, which gives era 4, yoe 369, doy 306 and doe 135080, and 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;  // days since 1970-01-01
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    // Floor division, so days before 0000-03-01 fall in a negative era instead of rounding toward
    // zero.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// e.g. 1970-01-01 encodes as 0 - (-25569) = 25569, and 1899-12-30 encodes as 0.
constexpr long long kDelphiEpochFrom1970 = -25569;  // 1899-12-30 is 25569 days before 1970-01-01
constexpr double kMsPerDay = 86400000.0;

bool DaysInMonthOk(int y, int m, int d) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years are limited to 1..9999. February gets 29 days in years divisible by 4 but not by 100,
    // or divisible by 400, so 1900 has 28 and 2000 has 29.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    int max = kDays[m - 1];
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
    return d <= max;
}

// Milliseconds of the day, rounded, for a value (negative dates keep their time positive).
long long MsOfDay(TDateTime v) {
    // The fraction is taken without its sign; e.g. -1.25 gives 06:00 on day -1, the same time as
    // 1.25.
    double frac = std::fabs(v - std::trunc(v));
    long long ms = std::llround(frac * kMsPerDay);
    // A fraction close enough to 1 rounds to a whole day. Clamping to 23:59:59.999 keeps the hour
    // below 24 without moving the date.
    return ms >= 86400000 ? 86399999 : ms;
}

std::string Pad(int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

bool ParseInt(std::string_view s, int& out) {
    // At most nine digits, so the value stays within int range.
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

}  // namespace

std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
    if (!DaysInMonthOk(year, month, day)) return std::nullopt;
    return static_cast<TDateTime>(DaysFromCivil(year, month, day) - kDelphiEpochFrom1970);
}

TDateTime EncodeDate(int year, int month, int day) {
    auto v = TryEncodeDate(year, month, day);
    if (!v) throw std::invalid_argument("Invalid date");
    return *v;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    // No range checks: e.g. 12:00:00.000 gives 0.5, and out-of-range parts simply spill into whole
    // days.
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
}

int DateOf(TDateTime value) {
    // Truncates toward zero, matching how DecodeDate treats negative values.
    return static_cast<int>(std::trunc(value));
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    // The shift turns the 1899-based count back into days since 1970 for CivilFromDays.
    CivilFromDays(static_cast<long long>(std::trunc(value)) + kDelphiEpochFrom1970, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
    long long ms = MsOfDay(value);
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    millisecond = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime value) {
    long long days = static_cast<long long>(std::trunc(value));
    // 30/12/1899 was a Saturday (7).
    long long r = ((days % 7) + 7) % 7;  // 0 = Saturday
    return static_cast<int>(r == 0 ? 7 : r);
}

TDateTime FromTimePoint(clock::TimePoint tp) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(tp.time_since_epoch()).count();
    // Floor division, so an instant before 1970 gets the earlier second and a positive
    // millisecond; e.g. ms -1 gives secs -1 and msec 999.
    std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    int msec = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
    std::tm local{};
    // The result is local wall time. EncodeDate throws if the local year falls outside 1..9999.
    localtime_r(&secs, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, msec);
}

clock::TimePoint ToTimePoint(TDateTime local) {
    int y, m, d, h, n, s, z;
    DecodeDate(local, y, m, d);
    DecodeTime(local, h, n, s, z);
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = n;
    t.tm_sec = s;
    // -1 lets mktime decide whether daylight saving applies to that local time.
    t.tm_isdst = -1;
    std::time_t secs = mktime(&t);
    // mktime works in whole seconds only, so the milliseconds are added back afterwards.
    return clock::TimePoint(std::chrono::seconds(secs)) + std::chrono::milliseconds(z);
}

TDateTime Now() {
    return FromTimePoint(clock::Now());
}

TDateTime Today() {
    return std::trunc(Now());
}

std::string FormatDateTime(std::string_view f, TDateTime value) {
    int y, m, d, h, n, s, z;
    DecodeDate(value, y, m, d);
    DecodeTime(value, h, n, s, z);
    std::string out;
    size_t i = 0;
    auto starts = [&](std::string_view tok) { return f.substr(i, tok.size()) == tok; };
    bool afterHour = false;  // "mm" right after an hour token means minutes
    // At each position, tokens are tried longest first, so "yyyy" wins over "yy" and "mm" over
    // "m". e.g. "dd/mm/yyyy" for 2024-03-05 gives "05/03/2024".
    while (i < f.size()) {
        char c = f[i];
        // Text in single or double quotes is copied without its quotes; an unclosed quote copies
        // the rest of the pattern.
        if (c == '"' || c == '\'') {
            size_t end = f.find(c, i + 1);
            if (end == std::string_view::npos) end = f.size();
            out.append(f.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (starts("yyyy")) { out += Pad(y, 4); i += 4; }
        else if (starts("yy")) { out += Pad(y % 100, 2); i += 2; }
        else if (starts("zzz")) { out += Pad(z, 3); i += 3; }
        else if (starts("hh")) { out += Pad(h, 2); i += 2; afterHour = true; continue; }
        else if (starts("h")) { out += std::to_string(h); i += 1; afterHour = true; continue; }
        else if (starts("nn")) { out += Pad(n, 2); i += 2; }
        else if (starts("n")) { out += std::to_string(n); i += 1; }
        else if (starts("mm")) { out += afterHour ? Pad(n, 2) : Pad(m, 2); i += 2; }
        else if (starts("m")) { out += afterHour ? std::to_string(n) : std::to_string(m); i += 1; }
        else if (starts("dd")) { out += Pad(d, 2); i += 2; }
        else if (starts("d")) { out += std::to_string(d); i += 1; }
        else if (starts("ss")) { out += Pad(s, 2); i += 2; }
        else if (starts("s")) { out += std::to_string(s); i += 1; }
        else { out += c; i += 1; if (c != ':') { afterHour = false; } continue; }
        // Any token other than an hour clears the flag, as does any literal except ':'. So "hh:mm"
        // gives minutes, while "hh mm" gives the month.
        if (c != 'h') afterHour = false;
    }
    return out;
}

std::string DateToStr(TDateTime value) { return FormatDateTime("dd/mm/yyyy", value); }
std::string TimeToStr(TDateTime value) { return FormatDateTime("hh:nn:ss", value); }
std::string DateToIso(TDateTime value) { return FormatDateTime("yyyy-mm-dd", value); }

std::string DateTimeToStr(TDateTime value) {
    // Day 0 is no date: a date column holding zero (or NULL read as zero) gives
    // "00:00:00", never 30/12/1899.
    if (std::trunc(value) == 0) return TimeToStr(value);
    // A value at exactly midnight is shown as the date alone.
    if (MsOfDay(value) == 0) return DateToStr(value);
    return DateToStr(value) + " " + TimeToStr(value);
}

std::optional<TDateTime> TryStrToDate(std::string_view text) {
    size_t a = text.find('/');
    if (a == std::string_view::npos) return std::nullopt;
    size_t b = text.find('/', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    int d, m, y;
    auto ds = text.substr(0, a), ms = text.substr(a + 1, b - a - 1), ys = text.substr(b + 1);
    // Accepts a day and month of one or two digits and a year of two or four digits; e.g. "5/3/24"
    // becomes 2024-03-05, while a three-digit year is rejected.
    if (ds.size() > 2 || ms.size() > 2 || !(ys.size() == 2 || ys.size() == 4)) return std::nullopt;
    if (!ParseInt(ds, d) || !ParseInt(ms, m) || !ParseInt(ys, y)) return std::nullopt;
    // Two-digit years always land in 2000..2099.
    if (ys.size() == 2) y += 2000;
    return TryEncodeDate(y, m, d);
}

std::optional<TDateTime> TryIsoToDateTime(std::string_view t) {
    int y, m, d;
    // The first ten characters must be exactly "yyyy-mm-dd".
    if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    if (!ParseInt(t.substr(0, 4), y) || !ParseInt(t.substr(5, 2), m) || !ParseInt(t.substr(8, 2), d))
        return std::nullopt;
    auto date = TryEncodeDate(y, m, d);
    if (!date) return std::nullopt;
    if (t.size() == 10) return date;
    // After the date, only a space or 'T' may follow, then "hh:mm", optionally ":ss", and after
    // that "." with one to three digits.
    if (t[10] != ' ' && t[10] != 'T') return std::nullopt;
    auto rest = t.substr(11);
    int h, n, s = 0, z = 0;
    if (rest.size() < 5 || rest[2] != ':') return std::nullopt;
    if (!ParseInt(rest.substr(0, 2), h) || !ParseInt(rest.substr(3, 2), n)) return std::nullopt;
    rest = rest.substr(5);
    if (!rest.empty()) {
        if (rest.size() < 3 || rest[0] != ':' || !ParseInt(rest.substr(1, 2), s)) return std::nullopt;
        rest = rest.substr(3);
        if (!rest.empty()) {
            if (rest[0] != '.' || rest.size() < 2 || rest.size() > 4) return std::nullopt;
            auto frac = std::string(rest.substr(1));
            while (frac.size() < 3) frac += '0';
            if (!ParseInt(frac, z)) return std::nullopt;
        }
    }
    // Only the time fields are range-checked here, after parsing, because TryEncodeDate has
    // already checked the date.
    if (h > 23 || n > 59 || s > 59) return std::nullopt;
    return *date + EncodeTime(h, n, s, z);
}

}  // namespace vivi
