#pragma once

#include <cstdint>

namespace vivi::http {

// How many bytes the client of a TCP socket has acknowledged so far: it grows whenever the
// client takes something of what was sent, and stands still while the client reads nothing
// (its window full) or is gone. 0 when the kernel does not say.
std::uint64_t BytesAcked(int socket);

}  // namespace vivi::http
