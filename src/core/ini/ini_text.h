#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The parsing and editing of an ini file's text. Lines are kept as the file's own bytes,
// so a rewrite leaves every line it does not change as it was; names and values go in
// and out as UTF-8. A UTF-8 byte-order mark at the head is read past and written back; a
// UTF-16 one ("Unicode" in Windows editors) makes the whole file UTF-16, read as such and
// written back so. Otherwise each line is read as UTF-8 when it is valid UTF-8, else as Windows-1252 (the product's
// own files); a line the program writes takes the file's encoding: UTF-8 in a file that
// has the mark or is valid UTF-8 with some non-ASCII text, Windows-1252 otherwise.
namespace vivi::ini {

inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Lines {
    std::vector<std::string> lines;  // without their line ends
    std::string eol = "\r\n";        // the file's own line end, kept on rewrite
    bool bom = false;                // the file began with a UTF-8 byte-order mark
    bool utf8 = false;               // lines written into it are UTF-8
    const char* utf16 = nullptr;     // the file's UTF-16 form ("UTF-16LE"/"UTF-16BE"), if any;
                                     // its lines are kept as UTF-8
};

Lines Split(std::string_view text);
std::string Join(const Lines& lines);

// A file's line (or value) as UTF-8: itself when it is valid UTF-8, else read as
// Windows-1252.
std::string Decode(std::string_view bytes);

// The value of the first matching key of the first matching section.
std::optional<std::string> FindValue(const Lines& file, std::string_view section,
                                     std::string_view key);
std::vector<std::string> KeyNames(const Lines& file, std::string_view section);

// Replaces the value of the first matching key, or adds the key at the end of the first
// matching section, or adds the section at the end of the file.
void SetValue(Lines& file, std::string_view section, std::string_view key, std::string_view value);

// One line of the file that is neither blank nor a comment, for a check of the file as a
// whole. Readers see a key only in the first section of its name, and only its first line.
struct Entry {
    std::size_t line = 0;          // from 1
    std::string section;           // the section it stands in; empty before the first
    bool header = false;           // the "[section]" line itself (no key)
    bool repeatedSection = false;  // a later section of a name seen before: never read
    bool repeatedKey = false;      // a later key of a name seen before in its section
    std::string key;
    std::optional<std::string> value;  // none: the line has no "="
};
std::vector<Entry> Entries(const Lines& file);

// Section and key names compared as the product compares them: letters without regard
// to case.
bool SameName(std::string_view a, std::string_view b);

}  // namespace vivi::ini
