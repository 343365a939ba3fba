#include "core/time/hora_local.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>

#include "support/zona_horaria.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;

clock::TimePoint Utc(int y, int mo, int d, int h, int mi, int s = 0) {
    // Days from 30/12/1899 to 1/1/1970: 25569.
    const TDateTime dias = EncodeDate(y, mo, d) + EncodeTime(h, mi, s) - 25569;
    return clock::TimePoint(std::chrono::seconds(std::llround(dias * 24 * 60 * 60)));
}

std::string Texto(clock::TimePoint tp) {
    const std::time_t t = std::chrono::system_clock::to_time_t(tp);
    std::tm u{};
    gmtime_r(&t, &u);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &u);
    return buf;
}

// A local reading names one instant, two in the hour that repeats, and in the hour that is
// skipped the two on either side of the change, under any zone's rules.
TEST(HoraLocal, GivesTheInstantsALocalReadingNamesAcrossChangesOfTheClocks) {
    const std::string nuevaYork = "EST5EDT,M3.2.0,M11.1.0";
    const std::string lordHowe = "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0";  // half an hour
    struct Caso {
        std::string zona;
        TDateTime local;
        clock::TimePoint primero, ultimo;
    };
    const auto L = [](int y, int mo, int d, int h, int mi, int s = 0) {
        return EncodeDate(y, mo, d) + EncodeTime(h, mi, s);
    };
    const std::string madrid = test::kReglasMadrid;
    const Caso casos[] = {
        // Spring in Madrid: 02:00 CET becomes 03:00 CEST.
        {madrid, L(2031, 3, 30, 1, 59, 59), Utc(2031, 3, 30, 0, 59, 59), Utc(2031, 3, 30, 0, 59, 59)},
        {madrid, L(2031, 3, 30, 2, 30), Utc(2031, 3, 30, 0, 30), Utc(2031, 3, 30, 1, 30)},
        {madrid, L(2031, 3, 30, 3, 0), Utc(2031, 3, 30, 1, 0), Utc(2031, 3, 30, 1, 0)},
        // Autumn in Madrid: 03:00 CEST becomes 02:00 CET, and 02:00-02:59 come twice.
        {madrid, L(2031, 10, 26, 1, 59), Utc(2031, 10, 25, 23, 59), Utc(2031, 10, 25, 23, 59)},
        {madrid, L(2031, 10, 26, 2, 0), Utc(2031, 10, 26, 0, 0), Utc(2031, 10, 26, 1, 0)},
        {madrid, L(2031, 10, 26, 2, 59, 59), Utc(2031, 10, 26, 0, 59, 59), Utc(2031, 10, 26, 1, 59, 59)},
        {madrid, L(2031, 10, 26, 3, 0), Utc(2031, 10, 26, 2, 0), Utc(2031, 10, 26, 2, 0)},
        {madrid, L(2031, 7, 15, 12, 0), Utc(2031, 7, 15, 10, 0), Utc(2031, 7, 15, 10, 0)},
        {madrid, L(2031, 1, 15, 12, 0), Utc(2031, 1, 15, 11, 0), Utc(2031, 1, 15, 11, 0)},
        // Other rules: the changes at 02:00 local both ways, and one of half an hour.
        {nuevaYork, L(2031, 3, 9, 2, 30), Utc(2031, 3, 9, 6, 30), Utc(2031, 3, 9, 7, 30)},
        {nuevaYork, L(2031, 11, 2, 1, 30), Utc(2031, 11, 2, 5, 30), Utc(2031, 11, 2, 6, 30)},
        {nuevaYork, L(2031, 11, 2, 2, 0), Utc(2031, 11, 2, 7, 0), Utc(2031, 11, 2, 7, 0)},
        {lordHowe, L(2031, 4, 6, 1, 45), Utc(2031, 4, 5, 14, 45), Utc(2031, 4, 5, 15, 15)},
        {lordHowe, L(2031, 10, 5, 2, 15), Utc(2031, 10, 4, 15, 15), Utc(2031, 10, 4, 15, 45)},
        {"UTC0", L(2031, 3, 30, 2, 30), Utc(2031, 3, 30, 2, 30), Utc(2031, 3, 30, 2, 30)},
    };
    for (const Caso& c : casos) {
        test::ZonaHoraria zona(c.zona);
        SCOPED_TRACE(c.zona + " " + FormatDateTime("yyyy-mm-dd hh:nn:ss", c.local));
        const InstantesLocales i = InstantesDeHoraLocal(c.local);
        EXPECT_EQ(Texto(i.primero), Texto(c.primero));
        EXPECT_EQ(Texto(i.ultimo), Texto(c.ultimo));
    }
}

// The milliseconds of a database timestamp are kept, and a reading round-trips through the
// process's own conversion.
TEST(HoraLocal, KeepsMillisecondsAndAgreesWithTheProcesssLocalTime) {
    test::ZonaHoraria zona(test::kReglasMadrid);
    const TDateTime local = EncodeDate(2031, 7, 15) + EncodeTime(12, 0, 0, 250);
    const InstantesLocales i = InstantesDeHoraLocal(local);
    EXPECT_EQ(i.primero, Utc(2031, 7, 15, 10, 0) + 250ms);
    EXPECT_EQ(i.ultimo, i.primero);
    EXPECT_EQ(FromTimePoint(i.primero), local);
}

}  // namespace
}  // namespace vivi
