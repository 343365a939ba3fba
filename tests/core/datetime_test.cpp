/*
 * Tests for the date and time helpers. A value counts days from 30 December 1899 as day 0 and
 * holds the time of day as its fraction. The tests cover encoding and decoding day numbers,
 * formatting them as day/month/year text, parsing short and ISO text, and reading the clock, which
 * a test can pin to a fixed instant.
 */
#include <gtest/gtest.h>

#include "core/time/datetime.h"

namespace vivi {
namespace {

TEST(DateTime, EncodesTheProductsDayNumbers) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    // 45443 is the number of days from day 0 to 31 May 2024, and DecodeDate below turns it back
    // into the same date.
    EXPECT_EQ(EncodeDate(2024, 5, 31), 45443);
    int y, m, d;
    DecodeDate(45443, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240531);
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 5, 31)), 6);  // a Friday
    // 2023 is not a leap year, so 29 February does not exist and the encode fails.
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29));
}

TEST(DateTime, FormatsAsASpanishAccount) {
    // Adding EncodeTime's fraction of a day to the day number gives 31 May 2024 at 09:05.
    const TDateTime v = EncodeDate(2024, 5, 31) + EncodeTime(9, 5, 0);
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", v), "2024/05/31 09:05:00");
    EXPECT_EQ(DateTimeToStr(v), "31/05/2024 09:05:00");
    // With no fraction, DateTimeToStr prints the date alone; with day 0, as on the next line, it
    // prints the time alone.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 5, 31)), "31/05/2024");
    EXPECT_EQ(DateTimeToStr(EncodeTime(10, 30, 0)), "10:30:00");
    EXPECT_EQ(DateToIso(v), "2024-05-31");
    EXPECT_EQ(FormatDateTime("yyyymmdd", v), "20240531");
}

// Day 0 holds no date: a date column holding zero (or NULL read as zero) shows "00:00:00",
// while the days around it keep their dates.
TEST(DateTime, DayZeroGivesTheTimeAlone) {
    struct Caso {
        TDateTime valor;
        const char* texto;
    };
    // -0.5 gives 12:00:00 because its half-day fraction is read as the time, and -1 is the day
    // before day 0.
    const Caso casos[] = {
        {0, "00:00:00"},
        {EncodeTime(23, 59, 59), "23:59:59"},
        {-0.5, "12:00:00"},
        {1, "31/12/1899"},
        {-1, "29/12/1899"},
        {1 + EncodeTime(6, 0, 0), "31/12/1899 06:00:00"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(DateTimeToStr(c.valor), c.texto) << c.valor;
    }
}

TEST(DateTime, ParsesShortAndIsoDates) {
    EXPECT_EQ(TryStrToDate("31/05/2024"), EncodeDate(2024, 5, 31));
    // A two-digit year such as 24 is read as 2024.
    EXPECT_EQ(TryStrToDate("1/2/24"), EncodeDate(2024, 2, 1));
    // The short parser takes only the day/month/year order, so ISO text fails here and needs
    // TryIsoToDateTime.
    EXPECT_FALSE(TryStrToDate("2024-05-31"));
    EXPECT_FALSE(TryStrToDate("31/13/2024"));
    EXPECT_EQ(TryIsoToDateTime("2024-05-31"), EncodeDate(2024, 5, 31));
    // The ".5" after the seconds is read as 500 milliseconds.
    EXPECT_DOUBLE_EQ(*TryIsoToDateTime("2024-05-31T12:00:00.5"),
                     EncodeDate(2024, 5, 31) + EncodeTime(12, 0, 0, 500));
    EXPECT_FALSE(TryIsoToDateTime("2024-05-31X"));
}

TEST(DateTime, LocalTimeRoundTripsThroughTheClock) {
    const TDateTime v = EncodeDate(2026, 3, 3) + EncodeTime(3, 0, 0);
    // Pins the clock, so Now and Today return exactly v.
    clock::SetNowForTesting(ToTimePoint(v));
    EXPECT_DOUBLE_EQ(Now(), v);
    EXPECT_EQ(Today(), EncodeDate(2026, 3, 3));
    // Unpins the clock, so later tests see the real time again.
    clock::SetNowForTesting(std::nullopt);
}

}  // namespace
}  // namespace vivi
