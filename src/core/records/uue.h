#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vivi {

class UueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Decodes one uuencoded line (a length character, then four characters for every three
// bytes; "`" stands for 0) into its bytes. An empty line gives no bytes; a character
// outside the uuencode alphabet, or a line shorter than its length character says,
// throws UueError.
std::string DecodeUueLine(std::string_view line);

}  // namespace vivi
