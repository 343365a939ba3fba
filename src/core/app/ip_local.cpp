/*
 * Picks the first IPv4 address, in getifaddrs order, of an interface that is up and not loopback,
 * and falls back to 127.0.0.1.
 */
#include "core/app/ip_local.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace vivi {

std::string IPLocal() {
    ifaddrs* lista = nullptr;
    if (::getifaddrs(&lista) != 0) return "127.0.0.1";
    std::string ip = "127.0.0.1";
    for (ifaddrs* i = lista; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
        char texto[INET_ADDRSTRLEN] = {};
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        // An address inet_ntop cannot render keeps the fallback and the scan goes on; the list is
        // freed on every path once getifaddrs succeeds.
        if (::inet_ntop(AF_INET, &a->sin_addr, texto, sizeof texto) != nullptr) {
            ip = texto;
            break;
        }
    }
    ::freeifaddrs(lista);
    return ip;
}

}  // namespace vivi
