#pragma once

#include <chrono>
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

// Lets the kernel give up on a client that has taken nothing of what it holds for `limit`
// (its link down, or its window shut): the connection is then dropped with what it still
// held, even once the service has closed its side and left the rest to the kernel.
void LimitDelivery(int socket, std::chrono::milliseconds limit);

}  // namespace vivi::http
