#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ini/ini_text.h"
#include "core/ini/lectura_entera.h"
#include "core/time/datetime.h"

namespace vivi {

// An ini file read and written the way Windows does it: section and key names compared
// without regard to case, the first match wins, surrounding blanks and one pair of
// enclosing quotes dropped from values; a ";" after a value is part of the value. On disk
// the file is UTF-8 or Windows-1252, with or without a UTF-8 byte-order mark (see
// ini_text.h); callers pass and get UTF-8. Every read looks at the file and takes it as it
// was last read whole (see ini::LecturaEntera: a file an editor is writing is not taken
// until it has settled); every TIniFile of one file shares that reading. A missing file
// reads as empty and is created by the first write; a write replaces the file atomically
// and keeps every other line. Safe to use from several threads.
// An integer value as the ini file reads it: decimal, or "0x" hexadecimal covering the
// full 32 bits (0xFFFFFFFF is -1); nullopt for anything else.
std::optional<int> ReadIniInteger(std::string_view text);

class TIniFile {
  public:
    explicit TIniFile(std::filesystem::path path);

    const std::filesystem::path& FileName() const { return path_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // ReadIniInteger of the value; anything else gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    // An integer, 0 false and any other true; anything else gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    // A short date (dd/mm/yyyy); anything else gives the default.
    TDateTime ReadDate(std::string_view section, std::string_view key, TDateTime def) const;
    // The key names of a section in the file's order (empty when the section is missing).
    std::vector<std::string> ReadSection(std::string_view section) const;
    // The file as it stands, for a check of it as a whole.
    ini::Lines Read() const;

    // Throw std::system_error when the file cannot be written.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteDateTime(std::string_view section, std::string_view key, TDateTime value);

  private:
    std::filesystem::path path_;
    std::shared_ptr<ini::LecturaEntera> lectura_;
};

}  // namespace vivi
