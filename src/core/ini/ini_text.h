#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The parsing and editing of an ini file's text, on the file's own 8-bit bytes.
namespace vivi::ini {

struct Lines {
    std::vector<std::string> lines;  // without their line ends
    std::string eol = "\r\n";        // the file's own line end, kept on rewrite
};

Lines Split(std::string_view text);
std::string Join(const Lines& lines);

// The raw (8-bit) value of the first matching key of the first matching section.
std::optional<std::string> FindValue(const Lines& file, std::string_view section,
                                     std::string_view key);
std::vector<std::string> KeyNames(const Lines& file, std::string_view section);

// Replaces the value of the first matching key, or adds the key at the end of the first
// matching section, or adds the section at the end of the file.
void SetValue(Lines& file, std::string_view section, std::string_view key, std::string_view value);

}  // namespace vivi::ini
