#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vivi {

// Comma text as the product's string lists write and read it. Written: items joined by
// ",", an item holding a blank, a control character, a comma or a double quote between
// double quotes with inner quotes doubled. Read: unquoted blanks separate items too, so
// hand-written text with a bare blank gives more items.
std::vector<std::string> CommaTextSplit(std::string_view text);
std::string CommaTextJoin(const std::vector<std::string>& items);

// The item at `index`, or "" when the list is shorter.
std::string ItemAt(const std::vector<std::string>& items, size_t index);

// "name=value" lines: the parts before and after the first "=".
std::string NameOf(std::string_view line);
std::string ValueOf(std::string_view line);

}  // namespace vivi
