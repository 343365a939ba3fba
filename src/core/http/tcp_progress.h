#pragma once

#include <cstddef>
#include <cstdint>

namespace vivi::http {

// How far the client of a TCP socket has taken what it was sent. 0 when the kernel does not
// say.

// The bytes it has acknowledged so far: the count grows whenever the client takes something,
// and stands still while it reads nothing (its window full) or is gone.
std::uint64_t BytesAcked(int socket);
// The bytes handed to the kernel that the client has not acknowledged yet.
std::size_t BytesUnacked(int socket);
// Whether the client has closed its end (or reset the connection): it will hear nothing
// more, whatever it may still have sent. False when the kernel does not say.
bool ClientGone(int socket);

}  // namespace vivi::http
