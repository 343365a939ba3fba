/*
 * Turns a password into its stored "b64:"-prefixed form and back, using a standard base64 codec
 * written out here. The encoder pads the last group with "=", and the decoder refuses any length,
 * character or padding that base64 does not allow.
 */
#include "core/ini/password_guardada.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace vivi {
namespace {

constexpr std::string_view kAlfabeto =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Each group of up to three bytes becomes four characters: n+1 digits followed by "=". For
    // "ab", n is 2, so v is 0x616200 and the digits 24, 22 and 8 give YWI, followed by one "=".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = std::min<size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k) {
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (size_t k = 0; k < 4; ++k) {
            out += k <= n ? kAlfabeto[(v >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

std::string UnBase64(std::string_view text) {
    const std::invalid_argument mal("contraseña mal codificada");
    if (text.size() % 4 != 0) throw mal;
    // Padding: one or two "=" closing the last group, nowhere else.
    size_t relleno = 0;
    // A non-empty text here has at least four characters, so text[size-2] is in range. An "="
    // anywhere else maps to -1 below and throws.
    if (!text.empty() && text.back() == '=') relleno = text[text.size() - 2] == '=' ? 2 : 1;
    // The lookup table is rebuilt on each call, with -1 for every byte outside the alphabet.
    std::array<int, 256> valor;
    valor.fill(-1);
    for (size_t i = 0; i < kAlfabeto.size(); ++i) {
        valor[static_cast<unsigned char>(kAlfabeto[i])] = static_cast<int>(i);
    }
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        // Only the last group loses its padded digits. Each group emits one byte fewer than its
        // digits, so "YWI=" has 3 digits and gives 2 bytes.
        size_t digitos = i + 4 == text.size() ? 4 - relleno : 4;
        std::uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            int d = k < digitos ? valor[static_cast<unsigned char>(text[i + k])] : 0;
            if (d < 0) throw mal;
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        for (size_t k = 0; k + 1 < digitos; ++k) {
            out += static_cast<char>((v >> (16 - 8 * k)) & 0xFF);
        }
    }
    return out;
}

}  // namespace

std::string CodificarPassword(std::string_view plain) {
    return std::string(kPrefijoPassword) + Base64(plain);
}

std::string DecodificarPassword(std::string_view stored) {
    // The prefix is matched with its case as written; an empty input returns empty.
    if (!stored.starts_with(kPrefijoPassword)) return std::string(stored);
    return UnBase64(stored.substr(kPrefijoPassword.size()));
}

}  // namespace vivi
