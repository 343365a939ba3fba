/*
 * Checks how the reservation locator is built and which type code marks a reservation as
 * provisional. A locator is a letter (R when the first argument is true, P otherwise), the booking
 * date as yyyymmdd, and the number zero-padded to at least seven digits.
 */
#include "webres/records/localizador.h"

#include <gtest/gtest.h>

namespace vivi::webres {
namespace {

TEST(Localizador, LetterDateAndAtLeastSevenDigits) {
    // 42 is padded to the seven digits "0000042" and placed after "R" and "20240315".
    EXPECT_EQ(Localizador(true, EncodeDate(2024, 3, 15), 42), "R202403150000042");
    EXPECT_EQ(Localizador(true, EncodeDate(2025, 1, 1), 1234567), "R202501011234567");
    EXPECT_EQ(Localizador(false, EncodeDate(2025, 1, 1), 5), "P202501010000005");
    // A number longer than seven digits is kept whole, not cut: 12345678 gives 16 characters after
    // the letter and date.
    EXPECT_EQ(Localizador(false, EncodeDate(2025, 1, 1), 12345678), "P2025010112345678");
    // The booking date's time of day plays no part.
    EXPECT_EQ(Localizador(true, EncodeDate(2024, 12, 31) + 0.99, 1), "R202412310000001");
}

TEST(TipoReserva, OnlySinhIsProvisional) {
    EXPECT_TRUE(EsProvisional(kSinHabitacion));
    EXPECT_TRUE(EsProvisional("SINH"));
    EXPECT_FALSE(EsProvisional(kConHabitacion));
    // The match is exact and case-sensitive, so the lower-case code and the empty string are not
    // provisional.
    EXPECT_FALSE(EsProvisional("sinh"));
    EXPECT_FALSE(EsProvisional(""));
}

}  // namespace
}  // namespace vivi::webres
