/*
 * Splits file bytes into Lines and joins them back, and finds, lists and sets keys within them.
 * Split records the file's mark, its UTF-16 form, its line end and the encoding that new lines
 * take. Lookups run SectionStart to find the first matching header, then ForEachKey to walk that
 * section's body, decoding each key line to UTF-8. SetValue edits the raw lines in place with text
 * re-encoded by Encode, and Join turns them back into bytes. Every name comparison goes through
 * SameName, which folds case in the single-byte form of both names.
 */
#include "core/ini/ini_text.h"

#include <cstddef>

#include "core/text/charset.h"

namespace vivi::ini {
namespace {

constexpr std::string_view kBlanks = " \t";

// An all-blank string gives an empty view; otherwise the result spans from the first to the last
// non-blank, so "  a b \t" gives "a b".
std::string_view Trim(std::string_view s) {
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Windows-1252 letters: ASCII, and the Latin-1 range where lower = upper + 0x20, plus the
// few letters that code page places in 0x80-0x9F.
unsigned char Fold(unsigned char c) {
    // Every case here folds toward the upper form, so a lower and an upper letter meet in the same
    // byte.
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    switch (c) {
        case 0x9A:
            return 0x8A;  // š
        case 0x9C:
            return 0x8C;  // œ
        case 0x9E:
            return 0x8E;  // ž
        case 0xFF:
            return 0x9F;  // ÿ
        default:
            return c;
    }
}

// The name of a "[section]" line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    // A header missing its "]" still counts and takes the rest of the line: "[Server" and "[
    // Server ] x" both name Server, and "[]" names the empty section.
    size_t close = t.find(']');
    std::string_view name = t.substr(1, close == std::string_view::npos ? t.npos : close - 1);
    return Trim(name);
}

bool IsComment(std::string_view line) {
    std::string_view t = Trim(line);
    // Blank lines count as comments, so every walk below skips them and they never end a section.
    return t.empty() || t.front() == ';';
}

struct Parsed {
    std::string_view key;
    std::string_view value;
    bool equals = false;
};

Parsed ParseEntry(std::string_view line) {
    // Splitting at the first "=" lets a value hold more of them: "a = b=c" gives key a and value
    // b=c. A line without "=" is a key alone, with an empty value and equals false.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {Trim(line), {}, false};
    return {Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), true};
}

std::string Unquote(std::string_view v) {
    // One pair is dropped only when both ends are the same quote: 'x' gives x, while a mismatched
    // pair or a single quote character stays as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// Index of the first line of the first matching section's body, or npos.
size_t SectionStart(const Lines& file, std::string_view section) {
    for (size_t i = 0; i < file.lines.size(); ++i) {
        auto name = SectionName(file.lines[i]);
        // The header is compared after decoding, so a Windows-1252 name matches the UTF-8 one
        // asked for. The index returned is that of the first body line.
        if (name && SameName(Decode(*name), section)) return i + 1;
    }
    return std::string::npos;
}

// Calls f(index, entry) for each key line of the section body starting at `start`, the
// line read as UTF-8, until f returns true or the section ends. Returns the index one
// past the last key line.
template <typename F>
size_t ForEachKey(const Lines& file, size_t start, F&& f) {
    // Starting at start makes the insertion point of an empty section the line right after its
    // header.
    size_t lastKey = start;
    for (size_t i = start; i < file.lines.size(); ++i) {
        if (SectionName(file.lines[i])) break;
        if (IsComment(file.lines[i])) continue;
        // Only key lines move lastKey, so blanks and comments after a section's last key stay
        // behind a key added to it. With the header at 0, a key at 1, a blank at 2 and the next
        // header at 3, the result is 2.
        lastKey = i + 1;
        // The Parsed views point into this local line and end with it, so f must copy whatever it
        // keeps.
        const std::string line = Decode(file.lines[i]);
        if (f(i, ParseEntry(line))) return i;
    }
    return lastKey;
}

// Text the program writes, in the file's encoding.
std::string Encode(const Lines& file, std::string_view utf8) {
    // A UTF-8 file takes the text as it is; any other file gets the charset::FromUtf8 form of it.
    return file.utf8 ? std::string(utf8) : charset::FromUtf8(utf8);
}

bool HasNonAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

}  // namespace

std::string Decode(std::string_view bytes) {
    return charset::IsUtf8(bytes) ? std::string(bytes) : charset::ToUtf8(bytes);
}

bool SameName(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Names whose bytes differ are compared in their single-byte form, so the length check and
    // Fold work byte by byte; for example, "Reservas" and "RESERVAS" fold to the same bytes.
    const std::string x = charset::FromUtf8(a), y = charset::FromUtf8(b);
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (Fold(static_cast<unsigned char>(x[i])) != Fold(static_cast<unsigned char>(y[i])))
            return false;
    return true;
}

Lines Split(std::string_view bytes) {
    Lines out;
    std::string fromUtf16;
    std::string_view text = bytes;
    // The mark turns into a UTF-8 one, read past below like any other.
    if (bytes.starts_with("\xFF\xFE")) out.utf16 = "UTF-16LE";
    if (bytes.starts_with("\xFE\xFF")) out.utf16 = "UTF-16BE";
    if (out.utf16) text = fromUtf16 = charset::ToUtf8(bytes, out.utf16);
    // Once a UTF-16 file is converted its text starts with the UTF-8 mark, so bom is set for it
    // too, and Join writes the mark back before converting.
    if (text.starts_with(kBom)) {
        out.bom = true;
        text.remove_prefix(kBom.size());
    }
    // A pure ASCII file without a mark counts as not UTF-8, so non-ASCII text later written into
    // it goes through Encode's conversion.
    out.utf8 = out.bom || (HasNonAscii(text) && charset::IsUtf8(text));
    // Any CRLF makes the whole file CRLF, and an empty file also gets CRLF.
    out.eol = text.find("\r\n") != std::string_view::npos || text.empty() ? "\r\n" : "\n";
    size_t pos = 0;
    // The loop stops at the end of the text, so a final line end yields no empty last line:
    // "a\r\nb\n" gives a and b, and "a\n\n" gives a and one empty line.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return out;
}

std::string Join(const Lines& file) {
    std::string text = file.bom ? std::string(kBom) : std::string();
    // Every line, the last included, is followed by eol, so a file that lacked a final line end
    // gains one, and mixed line ends all become eol.
    for (const auto& line : file.lines) {
        text += line;
        text += file.eol;
    }
    // The UTF-8 mark, not ASCII, is always converted, and becomes the UTF-16 one.
    return file.utf16 ? charset::FromUtf8(text, file.utf16) : text;
}

std::optional<std::string> FindValue(const Lines& file, std::string_view section,
                                     std::string_view key) {
    size_t start = SectionStart(file, section);
    if (start == std::string::npos) return std::nullopt;
    // A matching key with no "=" yields an empty string rather than nullopt, so ReadString returns
    // that empty string instead of its default.
    std::optional<std::string> found;
    ForEachKey(file, start, [&](size_t, const Parsed& e) {
        if (!SameName(e.key, key)) return false;
        found = Unquote(e.value);
        return true;
    });
    return found;
}

std::vector<std::string> KeyNames(const Lines& file, std::string_view section) {
    std::vector<std::string> names;
    size_t start = SectionStart(file, section);
    if (start == std::string::npos) return names;
    ForEachKey(file, start, [&](size_t, const Parsed& e) {
        // Returning false walks the whole section, so every non-empty key line is listed,
        // including duplicates and lines without "=".
        if (!e.key.empty()) names.emplace_back(e.key);
        return false;
    });
    return names;
}

void SetValue(Lines& file, std::string_view section, std::string_view key, std::string_view value) {
    const std::string encoded = Encode(file, value);
    size_t start = SectionStart(file, section);
    if (start == std::string::npos) {
        // A missing section is appended at the very end of the file, header first and then the
        // key.
        file.lines.push_back("[" + Encode(file, section) + "]");
        file.lines.push_back(Encode(file, key) + "=" + encoded);
        return;
    }
    bool replaced = false;
    size_t at = ForEachKey(file, start, [&](size_t i, const Parsed& e) {
        if (!SameName(e.key, key)) return false;
        // Keep the key as the file spells it, in its own bytes.
        const std::string& raw = file.lines[i];
        // Only the bytes up to the first "=" are kept, trimmed; a bare key line without "=" keeps
        // its whole trimmed text and gains the value. The value is written as given, so FindValue
        // later reads it trimmed and with one enclosing pair of quotes dropped.
        file.lines[i] = std::string(Trim(raw.substr(0, raw.find('=')))) + "=" + encoded;
        replaced = true;
        return true;
    });
    // at is the index just past the section's last key line, so the new key lands after the others
    // and before any trailing blanks or comments.
    if (!replaced)
        file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(at),
                          Encode(file, key) + "=" + encoded);
}

std::vector<Entry> Entries(const Lines& file) {
    std::vector<Entry> out;
    std::vector<std::string> seenSections;
    std::vector<std::string> seenKeys;  // of the current section
    // Records a name the first time it appears, and reports true for any later name that SameName
    // matches.
    auto seen = [](std::vector<std::string>& names, const std::string& name) {
        for (const auto& n : names)
            if (SameName(n, name)) return true;
        names.push_back(name);
        return false;
    };
    std::string section;
    // Stays false until the first header, so keys before any section are never marked as lying in
    // a repeated section.
    bool repeated = false;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        if (IsComment(file.lines[i])) continue;
        const std::string line = Decode(file.lines[i]);
        Entry e;
        e.line = i + 1;
        if (auto name = SectionName(line)) {
            section = std::string(*name);
            repeated = seen(seenSections, section);
            // Keys are tracked per occurrence of a section, so the same key under a repeated
            // section is not marked repeatedKey against the first one.
            seenKeys.clear();
            e.header = true;
        } else {
            const Parsed p = ParseEntry(line);
            e.key = std::string(p.key);
            if (p.equals) e.value = Unquote(p.value);
            e.repeatedKey = seen(seenKeys, e.key);
        }
        e.section = section;
        e.repeatedSection = repeated;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace vivi::ini
