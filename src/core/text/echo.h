#pragma once

#include <string>
#include <string_view>

namespace vivi {

// A client's value as a failure text quotes it: whole when short, otherwise its first 64
// characters (never a cut UTF-8 sequence) followed by "...". A value of any length then
// gives a reply and a log line of a few lines at most. A NUL is shown as \0, so the text
// goes on past it.
std::string EchoedValue(std::string_view value);

}  // namespace vivi
