/*
 * Builds PROXY protocol headers that name a given client address as the source. Version 1 is a
 * text line and version 2 is a binary header, with the same ports in both. The address family
 * decides TCP4 or TCP6 and the address sizes.
 */
#include "support/cabecera_proxy.h"

#include <boost/asio/ip/address.hpp>

namespace vivi::test {

namespace ip = boost::asio::ip;

std::string CabeceraProxyV1(const std::string& cliente) {
    // make_address throws on text that is not an IP address, so both builders need a valid
    // address.
    const bool v4 = ip::make_address(cliente).is_v4();
    return std::string("PROXY ") + (v4 ? "TCP4 " : "TCP6 ") + cliente + " " +
           (v4 ? "127.0.0.1" : "::1") + " 51234 443\r\n";
}

std::string CabeceraProxyV2(const std::string& cliente) {
    const ip::address a = ip::make_address(cliente);
    std::string bloque;
    if (a.is_v4()) {
        const auto b = a.to_v4().to_bytes();
        bloque.append(b.begin(), b.end());
        bloque += std::string("\x7F\x00\x00\x01", 4);
    } else {
        const auto b = a.to_v6().to_bytes();
        bloque.append(b.begin(), b.end());
        bloque += std::string(15, '\0') + '\x01';
    }
    bloque += std::string("\xC8\x22\x01\xBB", 4);  // ports 51234 and 443
    std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
    h += '\x21';                       // version 2, PROXY
    h += a.is_v4() ? '\x11' : '\x21';  // TCP over IPv4 or IPv6
    // The block length is written as two big-endian bytes. For IPv4 that is 4 + 4 + 4 = 12 bytes,
    // and for IPv6 it is 16 + 16 + 4 = 36.
    h += static_cast<char>(bloque.size() >> 8);
    h += static_cast<char>(bloque.size() & 0xFF);
    return h + bloque;
}

}  // namespace vivi::test
