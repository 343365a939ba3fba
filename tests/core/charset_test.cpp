/*
 * Checks that the 8-bit Western conversion turns each UTF-8 character into exactly one byte and
 * back again, and writes '?' for a character it cannot hold or for a cut sequence.
 */
#include <gtest/gtest.h>

#include "core/text/charset.h"

namespace vivi::charset {
namespace {

TEST(Charset, RoundTripsWestern8BitText) {
    const std::string utf8 = "Conexión establecida: año 2024 €";
    const std::string ansi = FromUtf8(utf8);
    // "ó" and "€" each take two or three UTF-8 bytes but a single byte here, so the size equals
    // the character count.
    EXPECT_EQ(ansi.size(), Utf8Length(utf8));
    EXPECT_EQ(static_cast<unsigned char>(ansi[6]), 0xF3);  // ó
    EXPECT_EQ(ToUtf8(ansi), utf8);
}

TEST(Charset, ReplacesWhatCannotBeHeld) {
    EXPECT_EQ(FromUtf8("a\xE2\x82\xAC\xE4\xB8\xAD" "b"), "a\x80?b");  // € fits, 中 does not
    EXPECT_EQ(FromUtf8("x\xC3"), "x?");                                // cut sequence
}

}  // namespace
}  // namespace vivi::charset
