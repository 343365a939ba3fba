#pragma once

#include <string>
#include <string_view>

namespace vivi {

// The stored form of a password in VivizodOvo.ini: "b64:" followed by the base64 of the
// password's UTF-8 bytes. This only keeps the password from being read at a glance;
// anyone who can read the file can turn it back. Protect the file instead.
inline constexpr std::string_view kPrefijoPassword = "b64:";

std::string CodificarPassword(std::string_view plain);

// Turns a stored value back into the password. A value without the prefix is taken as
// the password itself, as written. Throws std::invalid_argument when the text after the
// prefix is not base64.
std::string DecodificarPassword(std::string_view stored);

}  // namespace vivi
