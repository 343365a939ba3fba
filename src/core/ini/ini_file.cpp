#include "core/ini/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <system_error>

#include "core/ini/ini_text.h"
#include "core/text/charset.h"

namespace vivi {
namespace {

// Readers of any ini file share it; a writer's read-modify-replace is exclusive, so two
// writers never lose each other's keys. Ini access is rare enough for one lock.
std::shared_mutex g_iniMutex;

ini::Lines Load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return ini::Split(text.str());
}

[[noreturn]] void Fail(const std::filesystem::path& path, int err) {
    throw std::system_error(err, std::generic_category(), "Cannot write " + path.string());
}

void WriteAll(int fd, const std::string& text, const std::filesystem::path& path) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(path, errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Writes the text to a temporary file beside the target and renames it over the target,
// so a reader sees the old file or the new one, never a part of either.
void Replace(const std::filesystem::path& path, const std::string& text) {
    struct stat st {};
    mode_t mode = 0644;
    if (::stat(path.c_str(), &st) == 0) {
        // A file the system would not let us change must stay unchanged, even though the
        // folder would let us replace it.
        if (::access(path.c_str(), W_OK) != 0) Fail(path, errno);
        mode = st.st_mode & 07777;
    }
    std::string tmp = path.string() + ".tmpXXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) Fail(path, errno);
    try {
        WriteAll(fd, text, path);
        if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) Fail(path, errno);
        if (::close(fd) != 0) {
            fd = -1;
            Fail(path, errno);
        }
        fd = -1;
        if (::rename(tmp.c_str(), path.c_str()) != 0) Fail(path, errno);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
}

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
    if (v > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
    const auto value = static_cast<long long>(v);
    return negative ? -value : value;
}

}  // namespace

TIniFile::TIniFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
    ini::Lines file;
    {
        std::shared_lock lock(g_iniMutex);
        file = Load(path_);
    }
    auto value = ini::FindValue(file, charset::FromUtf8(section), charset::FromUtf8(key));
    return value ? charset::ToUtf8(*value) : std::string(def);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
    auto v = ParseInteger(ReadString(section, key, ""));
    if (!v) return def;
    // Hexadecimal covers the full 32 bits, as the two's complement of a negative number.
    if (*v >= INT_MIN && *v <= INT_MAX) return static_cast<int>(*v);
    if (*v > INT_MAX && *v <= static_cast<long long>(UINT_MAX))
        return static_cast<int>(static_cast<unsigned>(*v));
    return def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

TDateTime TIniFile::ReadDate(std::string_view section, std::string_view key, TDateTime def) const {
    std::string text = ReadString(section, key, "");
    if (text.empty()) return def;
    return TryStrToDate(text).value_or(def);
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    ini::Lines file;
    {
        std::shared_lock lock(g_iniMutex);
        file = Load(path_);
    }
    std::vector<std::string> names = ini::KeyNames(file, charset::FromUtf8(section));
    for (auto& n : names) n = charset::ToUtf8(n);
    return names;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::unique_lock lock(g_iniMutex);
    ini::Lines file = Load(path_);
    ini::SetValue(file, charset::FromUtf8(section), charset::FromUtf8(key),
                  charset::FromUtf8(value));
    Replace(path_, ini::Join(file));
}

void TIniFile::WriteDateTime(std::string_view section, std::string_view key, TDateTime value) {
    WriteString(section, key, DateTimeToStr(value));
}

}  // namespace vivi
