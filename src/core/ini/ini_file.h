#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/datetime.h"

namespace vivi {

// An ini file read and written the way Windows does it: section and key names compared
// without regard to case, the first match wins, surrounding blanks and one pair of
// enclosing quotes dropped from values. The file is Windows-1252 on disk; callers pass and
// get UTF-8. Nothing is cached: every read and write goes to the file. A missing file
// reads as empty and is created by the first write; a write replaces the file atomically
// and keeps every other line. Safe to use from several threads.
class TIniFile {
  public:
    explicit TIniFile(std::filesystem::path path);

    const std::filesystem::path& FileName() const { return path_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // Decimal or "0x" hexadecimal; anything else gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    // An integer, 0 false and any other true; anything else gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    // A short date (dd/mm/yyyy); anything else gives the default.
    TDateTime ReadDate(std::string_view section, std::string_view key, TDateTime def) const;
    // The key names of a section in the file's order (empty when the section is missing).
    std::vector<std::string> ReadSection(std::string_view section) const;

    // Throw std::system_error when the file cannot be written.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteDateTime(std::string_view section, std::string_view key, TDateTime value);

  private:
    std::filesystem::path path_;
};

}  // namespace vivi
