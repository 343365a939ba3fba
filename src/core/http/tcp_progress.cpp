#include "core/http/tcp_progress.h"

// The kernel's own tcp_info: the C library's copy stops before the acknowledged bytes.
// Neither <netinet/tcp.h> nor anything that includes it may come into this file.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace vivi::http {

std::uint64_t BytesAcked(int socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return 0;
    return info.tcpi_bytes_acked;
}

std::size_t BytesUnacked(int socket) {
    int queued = 0;
    if (::ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
}

void LimitDelivery(int socket, std::chrono::milliseconds limit) {
    const unsigned int ms = static_cast<unsigned int>(limit.count());
    (void)::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms);
}

bool ClientGone(int socket) {
    // POLLRDHUP: the client's FIN has come, even with its close_notify still unread before it.
    pollfd p{socket, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace vivi::http
