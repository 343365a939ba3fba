#include "support/puerto_libre.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vivi::test {

int PuertoLibre() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

PuertoTomado::PuertoTomado(bool escuchando, int puerto)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // A port just given up keeps its closed connections a while; they must not stop a
    // listener. A socket bound alone goes without: with it, the program's bind would share
    // the port.
    const int si = 1;
    if (escuchando) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<unsigned short>(puerto));
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    if (escuchando && ::listen(fd_, 1) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    puerto_ = ntohs(a.sin_port);
}

PuertoTomado::~PuertoTomado() { ::close(fd_); }

}  // namespace vivi::test
