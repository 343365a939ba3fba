#include "support/ruta_local.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vivi::test {
namespace {

int Ip(const std::string& orden, const std::string& prefijo) {
    return std::system(
        ("ip -6 route " + orden + " local " + prefijo + " dev lo >/dev/null 2>&1").c_str());
}

// Binds a socket to the range's first address as the tests' clients do: false where the
// kernel will not.
bool SeEnlaza(const std::string& prefijo) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    const std::string red = prefijo.substr(0, prefijo.find('/'));
    if (inet_pton(AF_INET6, (red.ends_with("::") ? red + "1" : red).c_str(), &a.sin6_addr) != 1)
        return false;
    const int s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0) return false;
    const int si = 1;
    const bool bien = setsockopt(s, IPPROTO_IP, IP_FREEBIND, &si, sizeof si) == 0 &&
                      bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return bien;
}

}  // namespace

RutaLocal::RutaLocal(std::string prefijo) : prefijo_(std::move(prefijo)) {
    // A route left by a run that was killed is taken back first.
    if (Ip("add", prefijo_) != 0 && (Ip("del", prefijo_) != 0 || Ip("add", prefijo_) != 0)) {
        motivo_ = "this machine refuses a local route for " + prefijo_ +
                  " on the loopback (`ip -6 route add local " + prefijo_ + " dev lo`)";
        return;
    }
    puesta_ = true;
    if (!SeEnlaza(prefijo_))
        motivo_ = "a socket cannot bind to an address of " + prefijo_ + " with IP_FREEBIND";
}

RutaLocal::~RutaLocal() {
    if (puesta_) Ip("del", prefijo_);
}

}  // namespace vivi::test
