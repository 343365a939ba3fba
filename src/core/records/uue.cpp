/*
 * Turns one uuencoded line back into bytes by packing four six-bit characters into every three
 * bytes.
 */
#include "core/records/uue.h"

namespace vivi {
namespace {

int SixBits(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x60) {
        throw UueError("Invalid character in uuencoded text: code " + std::to_string(u));
    }
    // The mask sends "`" (0x60, which is 64 after the offset) to 0, the same value a space (0x20)
    // gives.
    return (u - 0x20) & 0x3F;
}

}  // namespace

std::string DecodeUueLine(std::string_view line) {
    // Line ends are not part of the data.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) return {};
    const size_t length = static_cast<size_t>(SixBits(line[0]));
    const std::string_view data = line.substr(1);
    // Groups round up. For example, length 5 gives (5 + 2) / 3 = 2 groups: 8 characters and 6
    // bytes, of which the resize below keeps 5.
    const size_t groups = (length + 2) / 3;
    if (data.size() < groups * 4) {
        throw UueError("Uuencoded line shorter than its length (" + std::to_string(length) +
                       " bytes)");
    }
    std::string bytes;
    for (size_t g = 0; g < groups; ++g) {
        const int a = SixBits(data[g * 4]), b = SixBits(data[g * 4 + 1]),
                  c = SixBits(data[g * 4 + 2]), d = SixBits(data[g * 4 + 3]);
        const unsigned triple =
            (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
        // The 24 bits are split into three bytes, highest first; only the last group may carry
        // padding bytes.
        bytes += static_cast<char>((triple >> 16) & 0xFF);
        bytes += static_cast<char>((triple >> 8) & 0xFF);
        bytes += static_cast<char>(triple & 0xFF);
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace vivi
