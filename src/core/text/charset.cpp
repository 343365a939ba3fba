/*
 * Converts text between UTF-8 and 8-bit character sets with iconv, and checks, measures and builds
 * UTF-8 by hand. Each thread caches one Converter per (target, source) pair. FromUtf8 and ToUtf8
 * return pure ASCII input unchanged; otherwise they run the thread's cached converter, which puts
 * '?' in place of any character it cannot convert instead of failing. The remaining functions work
 * on bytes alone and need no converter.
 */
#include "core/text/charset.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace vivi::charset {
namespace {

class Converter {
public:
    // iconv_open reports failure by returning (iconv_t)-1, which is turned into a runtime_error
    // naming both character sets.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("Unsupported character set: ") + from + " -> " + to);
    }
    ~Converter() { iconv_close(cd_); }
    // A copy would close the same descriptor a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts, replacing what cannot be converted by '?' and skipping one input
    // character (one byte, or one UTF-8 sequence when the source is UTF-8).
    std::string Run(std::string_view in, bool fromUtf8) {
        // Clears any conversion state left by a previous call on this thread's cached converter.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a reused converter starts afresh
        std::string out;
        // Only a starting size; the string grows if the output turns out longer.
        out.reserve(in.size() * (fromUtf8 ? 1 : 2) + 4);
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buf[1024];
        while (left > 0) {
            char* dst = buf;
            size_t room = sizeof buf;
            size_t r = iconv(cd_, &src, &left, &dst, &room);
            // Output converted before iconv stopped is kept, whether it stopped on a full buffer
            // or on a bad character.
            out.append(buf, dst - buf);
            if (r == static_cast<size_t>(-1)) {
                // E2BIG only means the 1024-byte buffer filled; it has just been flushed, so the
                // loop resumes where iconv stopped.
                if (errno == E2BIG) continue;
                // EILSEQ or EINVAL: replace one character and go on.
                out += '?';
                size_t skip = 1;
                if (fromUtf8) {
                    unsigned char c = static_cast<unsigned char>(*src);
                    // The lead byte gives the sequence length: e.g. 0xE2 skips 3 bytes, and a
                    // stray continuation byte such as 0x80 skips 1. The clamp keeps a sequence cut
                    // off at the end from stepping past the input.
                    skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                    if (skip > left) skip = left;
                }
                src += skip;
                left -= skip;
                // Resets the state after the skip so conversion resumes cleanly on the next
                // character.
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};

// With every byte below 0x80, the converters can return the input as it is.
bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Opening a converter takes glibc's process-wide conversion lock, which serialized every
// thread reading text from the database; each thread keeps the ones it has opened.
Converter& ThreadConverter(const char* to, const char* from) {
    // Lives until the thread exits. If a Converter constructor throws, its entry stays null and
    // the next call tries again.
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Converter>> own;
    std::unique_ptr<Converter>& c = own[{to, from}];
    if (!c) c = std::make_unique<Converter>(to, from);
    return *c;
}

}  // namespace

std::string FromUtf8(std::string_view utf8, const char* charset) {
    if (IsAscii(utf8)) return std::string(utf8);
    return ThreadConverter(charset, "UTF-8").Run(utf8, true);
}

std::string ToUtf8(std::string_view text, const char* charset) {
    if (IsAscii(text)) return std::string(text);
    return ThreadConverter("UTF-8", charset).Run(text, false);
}

bool IsUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The length of the sequence, and the range its second byte must fall in.
        size_t n;
        unsigned char lo = 0x80, hi = 0xBF;
        // 0xC0 and 0xC1 only start overlong two-byte forms, and 0xF5 and above only start code
        // points beyond U+10FFFF. Those bytes, like stray continuation bytes, fall through to the
        // rejection below.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            // e.g. E0 9F 80 would encode a code point below U+0800 in three bytes, so the second
            // byte must be at least A0. Likewise, ED A0 80 would be the surrogate U+D800.
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is invalid.
        if (bytes.size() - i < n) return false;
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
        }
        i += n;
    }
    return true;
}

size_t Utf8Length(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void AppendUtf8(char32_t c, std::string& out) {
    // e.g. U+00E9 gives C3 A9, and U+20AC, in the three-byte branch, gives E2 82 AC.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace vivi::charset
