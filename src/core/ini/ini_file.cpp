/*
 * Reads typed values from an ini file through its shared whole-file reading, and writes single
 * keys back. Every read asks the file's LecturaEntera for its current Lines and searches them with
 * the ini text functions. A write takes one process-wide mutex and edits a settled copy with
 * SetValue. It then replaces the file on disk and hands the new lines to the shared reading, so
 * every TIniFile of the path sees them at once.
 */
#include "core/ini/ini_file.h"

#include <climits>
#include <mutex>

#include "core/ini/fichero_entero.h"
#include "core/ini/ini_text.h"

namespace vivi {
namespace {

// A writer's read-modify-replace is exclusive, so two writers never lose each other's
// keys. Readers need no lock: a write replaces the file at once.
std::mutex g_iniMutex;

// The input may have a sign or a 0x prefix, never both, and at most 16 digits, so the accumulation
// below cannot overflow. For example, "-42" gives -42 and "0xFF" gives 255, while "-0x1" and "0x"
// both fail on the x.
std::optional<long long> ParseInteger(std::string_view s) {
    bool negative = false;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 16) return std::nullopt;
    // Sixteen hexadecimal digits fill 64 bits, more than a signed value holds.
    unsigned long long v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * base + d;
    }
    // Only a 16-digit hexadecimal value can exceed LLONG_MAX, so 0x8000000000000000 and above are
    // refused here.
    if (v > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
    const auto value = static_cast<long long>(v);
    return negative ? -value : value;
}

}  // namespace

std::optional<int> ReadIniInteger(std::string_view text) {
    auto v = ParseInteger(text);
    if (!v) return std::nullopt;
    // Hexadecimal covers the full 32 bits, as the two's complement of a negative number.
    if (*v >= INT_MIN && *v <= INT_MAX) return static_cast<int>(*v);
    // Values above INT_MAX up to UINT_MAX wrap to a negative int, whether written in decimal or
    // hexadecimal: 0xFFFFFFFF and 4294967295 both give -1, while 0x100000000 gives nullopt.
    if (*v > INT_MAX && *v <= static_cast<long long>(UINT_MAX))
        return static_cast<int>(static_cast<unsigned>(*v));
    return std::nullopt;
}

TIniFile::TIniFile(std::filesystem::path path)
    : path_(std::move(path)), lectura_(ini::LecturaEntera::De(path_)) {}

ini::Lines TIniFile::Read() const { return *lectura_->Leer(); }

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
    auto value = ini::FindValue(*lectura_->Leer(), section, key);
    return value ? *value : std::string(def);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
    // A missing key reads as empty, which fails to parse and so yields def; so does a present key
    // whose text is not an integer.
    return ReadIniInteger(ReadString(section, key, "")).value_or(def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // The default travels as 1 or 0, so an unparsable value returns def itself, while "5" or "-1"
    // read as true.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

TDateTime TIniFile::ReadDate(std::string_view section, std::string_view key, TDateTime def) const {
    std::string text = ReadString(section, key, "");
    if (text.empty()) return def;
    return TryStrToDate(text).value_or(def);
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    return ini::KeyNames(*lectura_->Leer(), section);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // One mutex serves every path, so writes to different files also run one at a time.
    std::lock_guard lock(g_iniMutex);
    // LeerAsentada waits for a settled file, so a file an editor is half-way through writing is
    // never the base that gets written back. Only the copy is edited, which leaves the shared
    // reading untouched if anything below throws.
    ini::Lines file = *lectura_->LeerAsentada();
    ini::SetValue(file, section, key, value);
    const std::string text = ini::Join(file);
    ReplaceFile(path_, text);
    // Splitting the written text, rather than reusing file, makes the cached reading match the
    // bytes on disk, including its flags.
    lectura_->Escrita(ini::Split(text));
}

void TIniFile::WriteDateTime(std::string_view section, std::string_view key, TDateTime value) {
    WriteString(section, key, DateTimeToStr(value));
}

}  // namespace vivi
