#include "support/servidor_mudo.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vivi::test {

ServidorMudo::ServidorMudo() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 64);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    puerto_ = ntohs(a.sin_port);
}

ServidorMudo::~ServidorMudo() { close(fd_); }

}  // namespace vivi::test
