#include "core/text/echo.h"

#include <gtest/gtest.h>

#include <string>

namespace vivi {
namespace {

TEST(EchoedValue, KeepsShortValuesCutsLongOnesBetweenWholeCharactersAndEscapesNul) {
    const std::string a63(63, 'a');
    const struct {
        std::string value;
        std::string echoed;
    } cases[] = {
        {"", ""},
        {"12,5--", "12,5--"},
        {std::string(64, 'x'), std::string(64, 'x')},
        {std::string(65, 'x'), std::string(64, 'x') + "..."},
        {std::string(1000000, 'x'), std::string(64, 'x') + "..."},
        {a63 + "ñ", a63 + "ñ"},
        {a63 + "ññ", a63 + "ñ..."},
        {a63 + "€€", a63 + "€..."},
        {a63 + "😀😀", a63 + "😀..."},
        // Stray continuation bytes never take more than a character's three.
        {a63 + "b" + std::string(1000, '\x80'), a63 + "b\x80\x80\x80..."},
        {std::string(1000, '\x80'), std::string(256, '\x80') + "..."},
        // A NUL would end the failure text that quotes it.
        {std::string("Ana\0Ruiz", 8), "Ana\\0Ruiz"},
        {a63 + std::string(2, '\0'), a63 + "\\0..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.substr(0, 80));
        EXPECT_EQ(EchoedValue(c.value), c.echoed);
    }
}

}  // namespace
}  // namespace vivi
