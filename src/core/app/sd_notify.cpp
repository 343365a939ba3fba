/*
 * Sends one datagram to the socket NOTIFY_SOCKET names, and builds the reload state with a
 * monotonic timestamp in microseconds.
 */
#include "core/app/sd_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace vivi {

void NotificarSystemd(std::string_view estado) {
    const char* socket_path = std::getenv("NOTIFY_SOCKET");
    if (socket_path == nullptr || socket_path[0] == '\0') return;
    const std::string ruta(socket_path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path or longer is not sent, since the copy below must fit within it.
    if (ruta.size() >= sizeof(addr.sun_path)) return;
    std::memcpy(addr.sun_path, ruta.data(), ruta.size());
    // "@name" is a socket in the abstract namespace: its first byte is NUL.
    if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';
    // The length counts the path's bytes and no trailing NUL; an abstract name must not carry one,
    // because every byte counted is part of the name.
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + ruta.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    (void)::sendto(fd, estado.data(), estado.size(), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&addr), len);
    ::close(fd);
}

std::string EstadoReiniciando() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    // Seconds and nanoseconds become microseconds: 12 s and 345678901 ns give 12345678.
    const long long usec = static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    return "RELOADING=1\nMONOTONIC_USEC=" + std::to_string(usec);
}

}  // namespace vivi
