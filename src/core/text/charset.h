#pragma once

#include <string>
#include <string_view>

namespace vivi::charset {

// Text is UTF-8 inside the program; files the product shares and its databases are
// 8-bit (Windows-1252 unless a connection says otherwise). A character the target
// cannot hold becomes "?"; invalid input bytes become "?" too, so a conversion never
// fails and never changes the number of characters.
std::string FromUtf8(std::string_view utf8, const char* charset = "WINDOWS-1252");
std::string ToUtf8(std::string_view text, const char* charset = "WINDOWS-1252");

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code
// points beyond U+10FFFF). Plain ASCII is UTF-8.
bool IsUtf8(std::string_view bytes);

// Number of characters (code points) of a UTF-8 text.
size_t Utf8Length(std::string_view utf8);

// Appends one code point to a UTF-8 text.
void AppendUtf8(char32_t c, std::string& out);

}  // namespace vivi::charset
