#pragma once

#include <string>

namespace vivi {

// The machine's first non-loopback IPv4 address that is up, as text; "127.0.0.1" when it
// has none.
std::string IPLocal();

}  // namespace vivi
