/*
 * Opens a non-blocking loopback listener on a port the kernel picks; Recibidas accepts whatever is
 * queued and keeps those sockets open, unread, until destruction.
 */
#include "support/servidor_mudo.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vivi::test {

ServidorMudo::ServidorMudo() {
    // Non-blocking, so the accept loop in Recibidas ends once the queue is empty.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 64);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    puerto_ = ntohs(a.sin_port);
}

ServidorMudo::~ServidorMudo() {
    for (int fd : recibidas_) close(fd);
    close(fd_);
}

int ServidorMudo::Recibidas() {
    for (int fd; (fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        recibidas_.push_back(fd);
    return static_cast<int>(recibidas_.size());
}

}  // namespace vivi::test
