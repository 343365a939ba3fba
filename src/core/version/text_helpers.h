#pragma once

#include <string>
#include <string_view>

namespace vivi {

// The text with every occurrence of the character removed.
std::string StripChar(std::string_view text, char c);

// The text in lower case with its first letter in upper case ("hOTEL CENTRAL" gives
// "Hotel central"); the letters of Windows-1252 change case, others stay as they are.
// UTF-8 in and out; the empty text gives the empty text.
std::string Capitalize(std::string_view text);

}  // namespace vivi
