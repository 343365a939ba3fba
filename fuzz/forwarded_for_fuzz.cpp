// The hotel's list of trusted proxies and the X-Forwarded-For header that they add to.
// Input: the list, a line feed, the peer's address, a line feed, the header.
#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/trusted_proxies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const auto take = [&rest] {
        const auto eol = rest.find('\n');
        const std::string_view part = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        return part;
    };
    const std::string_view lista = take();
    const std::string peer(take());
    std::vector<std::string> rejected;
    const auto proxies = vivi::http::TrustedProxies::Parse(lista, &rejected);
    const std::string client = proxies.ClientOf(peer, rest);
    // From a peer not trusted nothing it writes is believed; from a trusted one the client
    // is the peer itself or an address that the header named.
    if (!proxies.Trusts(peer) && client != peer) __builtin_trap();
    if (client != peer) {
        boost::system::error_code ec;
        (void)boost::asio::ip::make_address(client, ec);
        if (ec) __builtin_trap();
    }
    (void)vivi::http::ForwardedAddress(rest);
    return 0;
}
