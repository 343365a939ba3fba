#include "core/http/bytes_acked.h"

// The kernel's own tcp_info: the C library's copy stops before the acknowledged bytes.
// Neither <netinet/tcp.h> nor anything that includes it may come into this file.
#include <linux/tcp.h>
#include <netinet/in.h>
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

}  // namespace vivi::http
