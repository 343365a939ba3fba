/*
 * Tests TVersion's ordering, its packing into one integer, its text form and its assignment. It
 * also covers the defaults of TActualizacion, the text helpers and the panel colour lookup. The
 * order cases run through a parameterised suite that checks each comparison in both directions on
 * one lower and one higher version.
 */
#include "core/version/version.h"

#include <gtest/gtest.h>

#include <string>

#include "core/version/app_color.h"
#include "core/version/text_helpers.h"

namespace vivi {
namespace {

struct OrderCase {
    TVersion lower;
    TVersion higher;
};

class VersionOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrderTest, ComparesMajorMinorReleaseBuildInTurn) {
    const auto& [a, b] = GetParam();
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(b >= a);
    EXPECT_FALSE(a >= b);
}

INSTANTIATE_TEST_SUITE_P(Pairs, VersionOrderTest,
                         testing::Values(OrderCase{{1, 3, 2, 0}, {1, 3, 2, 1}},
                                         OrderCase{{1, 99, 99, 999}, {2, 0, 0, 0}},
                                         // The packed key puts these the wrong way round.
                                         OrderCase{{2, 0, 0, 0}, {10, 0, 0, 0}},
                                         OrderCase{{1, 100, 0, 0}, {2, 0, 0, 0}},
                                         OrderCase{{1, 0, 0, 1000}, {1, 0, 1, 0}},
                                         OrderCase{{4, 7, 0, 9}, {4, 7, 0, 10}},
                                         OrderCase{{215, 0, 0, 0}, {216, 0, 0, 0}},
                                         OrderCase{{0, 0, 0, 0}, {0, 0, 0, 1}}));

TEST(Version, EqualVersionsAreOnlyGreaterOrEqual) {
    const TVersion a(1, 3, 2, 0), b(1, 3, 2, 0);
    EXPECT_TRUE(a >= b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
}

TEST(Version, ToIntPacksTheParts) {
    EXPECT_EQ(TVersion(1, 3, 2, 0).ToInt(3), 10302000);
    EXPECT_EQ(TVersion(1, 3, 2, 15).ToInt(3), 10302015);
    EXPECT_EQ(TVersion(0, 0, 0, 0).ToInt(3), 0);
    EXPECT_EQ(TVersion(2, 0, 0, 0).ToInt(3), 20000000);
    EXPECT_EQ(TVersion(1, 100, 0, 0).ToInt(3), 110000000);
    EXPECT_EQ(TVersion(215, 0, 0, 0).ToInt(3), -1);  // beyond 32 bits
    EXPECT_EQ(TVersion(1, -1, 0, 0).ToInt(3), -1);   // a minus sign inside the text
}

TEST(Version, ToStringHasNoLeadingZeros) {
    EXPECT_EQ(TVersion(10, 0, 3, 125).ToString(), "10.0.3.125");
    EXPECT_EQ(TVersion(1, 3, 2, 0).ToString(), "1.3.2.0");
}

// Assignment copies the version numbers, Identificador, Contador and Etiqueta but keeps the
// target's Texto. It gives the target as many update items as the source has, each made fresh
// rather than copied, as Major 1 and the empty URL show.
TEST(Version, AssignmentCopiesNumbersAndGivesDefaultUpdateItems) {
    TVersion source(4, 7, 0, 10);
    source.Identificador = 3;
    source.Contador = 9;
    source.Etiqueta = "etiqueta";
    source.Texto = "texto";
    for (int i = 0; i < 3; ++i) {
        source.Actualizaciones.push_back(std::make_unique<TActualizacion>());
        source.Actualizaciones.back()->Major = 9;
        source.Actualizaciones.back()->URLInstalador = "https://x/setup.exe";
    }
    TVersion target(1, 0, 0, 0);
    target.Texto = "propio";
    for (int i = 0; i < 5; ++i)
        target.Actualizaciones.push_back(std::make_unique<TActualizacion>());

    target = source;
    EXPECT_EQ(target.ToString(), "4.7.0.10");
    EXPECT_EQ(target.Identificador, 3);
    EXPECT_EQ(target.Contador, 9);
    EXPECT_EQ(target.Etiqueta, "etiqueta");
    EXPECT_EQ(target.Texto, "propio");
    ASSERT_EQ(target.Actualizaciones.size(), 3u);
    for (const auto& item : target.Actualizaciones) {
        EXPECT_EQ(item->Major, 1);
        EXPECT_EQ(item->URLInstalador, "");
    }
    // Clearing empties only the target's list; the source keeps its three items.
    target.LimpiarActualizacionesVersion();
    EXPECT_TRUE(target.Actualizaciones.empty());
    EXPECT_EQ(source.Actualizaciones.size(), 3u);
}

TEST(Actualizacion, StartsAsVersionOneDatedNow) {
    // A fixed moment is set as the clock's now just before construction and cleared right after,
    // so Fecha takes it and later tests use the real clock.
    const TDateTime now = EncodeDate(2024, 5, 31) + EncodeTime(9, 0, 0);
    clock::SetNowForTesting(ToTimePoint(now));
    TActualizacion a;
    clock::SetNowForTesting(std::nullopt);
    EXPECT_EQ(a.Major, 1);
    EXPECT_EQ(a.Minor + a.Release + a.Build, 0);
    EXPECT_DOUBLE_EQ(a.Fecha, now);
    EXPECT_EQ(a.URLActualizacion + a.URLInstruccionesActualizacion + a.URLInstalador +
                  a.URLInstruccionesInstalacion,
              "");
    EXPECT_EQ(a.Programa, nullptr);
    EXPECT_FALSE(a.Cancelar);
}

// Every occurrence is removed, not just the surrounding ones; text without the character, and
// empty text, come back unchanged.
TEST(TextHelpers, StripCharRemovesEveryOccurrence) {
    EXPECT_EQ(StripChar("\"C:\\data\\HOTEL.FDB\"", '"'), "C:\\data\\HOTEL.FDB");
    EXPECT_EQ(StripChar("a*b*c", '*'), "abc");
    EXPECT_EQ(StripChar("abc", '"'), "abc");
    EXPECT_EQ(StripChar("", '"'), "");
}

// The first character is upper-cased and the rest lower-cased, the escaped non-ASCII input
// included; a single character and empty text are handled too.
TEST(TextHelpers, CapitalizeLowersAllButTheFirstLetter) {
    EXPECT_EQ(Capitalize("hOTEL CENTRAL"), "Hotel central");
    EXPECT_EQ(Capitalize("\xC3\xA1VILA \xC3\x91O\xC3\x91O"), "\xC3\x81vila \xC3\xB1o\xC3\xB1o");
    EXPECT_EQ(Capitalize("x"), "X");
    EXPECT_EQ(Capitalize(""), "");
}

// An empty code and an unknown one give the same colour. So does the call without an argument,
// since nothing sets the application code here.
TEST(AppColor, GivesThePanelColourOfTheApplication) {
    EXPECT_EQ(GetAppColor(""), 6266376u);
    EXPECT_EQ(GetAppColor("PEXO"), 197628u);
    EXPECT_EQ(GetAppColor("PEXU"), 1029114u);
    EXPECT_EQ(GetAppColor("VSWS"), 11024143u);
    EXPECT_EQ(GetAppColor("BRIX"), 7209180u);
    EXPECT_EQ(GetAppColor("vest"), 6266376u);  // codes match case-sensitively
    EXPECT_EQ(GetAppColor(), 6266376u);        // nothing sets the application code
}

}  // namespace
}  // namespace vivi
