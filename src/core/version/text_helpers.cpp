/*
 * Removes characters from text and recases UTF-8 text one code point at a time: each point is
 * decoded, its case is mapped within the Latin-1 letters and four further pairs, and it is encoded
 * back. A byte that does not begin a well-formed sequence is copied unchanged, so malformed input
 * passes through instead of failing.
 */
#include "core/version/text_helpers.h"

#include "core/text/charset.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace vivi {
namespace {

// Letters of Windows-1252 outside ASCII, as Unicode upper/lower pairs.
constexpr std::pair<char32_t, char32_t> kExtraPairs[] = {
    {0x160, 0x161}, {0x152, 0x153}, {0x17D, 0x17E}, {0x178, 0xFF}};

char32_t Lower(char32_t c) {
    // Latin-1 capitals lie 0x20 below their small letters; 0xD7 here and 0xF7 in Upper fall inside
    // those ranges but are not letters, so they are skipped.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
    for (auto [up, low] : kExtraPairs)
        if (c == up) return low;
    return c;
}

char32_t Upper(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
    for (auto [up, low] : kExtraPairs)
        if (c == low) return up;
    return c;
}

// Decodes one UTF-8 sequence at text[i]; an invalid byte stands for itself.
char32_t Decode(std::string_view text, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (extra == 0 || i + extra >= text.size()) {
        ++i;
        return b;
    }
    // Keeps the lead byte's payload bits: 0x1F for two-byte, 0x0F for three-byte and 0x07 for
    // four-byte sequences. A short or broken sequence consumes only its lead byte.
    char32_t c = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    i += extra + 1;
    return c;
}


}  // namespace

std::string StripChar(std::string_view text, char c) {
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [c](char x) { return x != c; });
    return out;
}

std::string Capitalize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    bool first = true;
    while (i < text.size()) {
        size_t start = i;
        char32_t c = Decode(text, i);
        // A raw byte of 0x80 or more that Decode returned on its own is not a code point, so it is
        // copied as it is rather than encoded.
        if (c < 0x80 || i - start > 1) {
            // Only the first character is raised, whether or not it is a letter, so a leading
            // blank or digit leaves every letter small.
            charset::AppendUtf8(first ? Upper(Lower(c)) : Lower(c), out);
        } else {
            out.append(text.substr(start, i - start));  // a stray byte passes unchanged
        }
        first = false;
    }
    return out;
}

}  // namespace vivi
