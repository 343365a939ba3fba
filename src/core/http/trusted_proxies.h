#pragma once

#include <array>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/fields.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vivi::http {

// The hotel's own proxies: a balancer or reverse proxy in front of the service makes every
// client reach it from the proxy's address, and every rule per client address would then
// count all of them as one. From these addresses alone, what a request or a connection
// says of its client (X-Forwarded-For, a PROXY protocol header) is believed; from any other
// it is ignored, or a client could dodge every rule by writing it.
class TrustedProxies {
  public:
    TrustedProxies() = default;  // none: every peer is its own client

    // A comma-separated list of addresses and networks ("192.0.2.10, 10.0.0.0/8,
    // 2001:db8::/32"), IPv4 and IPv6; an IPv4 address mapped into IPv6 stands for the
    // IPv4 one. An entry that is neither is left out and added to `rejected`.
    static TrustedProxies Parse(std::string_view list,
                                std::vector<std::string>* rejected = nullptr);

    bool empty() const { return networks_.empty(); }
    bool Trusts(const boost::asio::ip::address& address) const;
    // An address written as the listener writes a peer's; false for any other text.
    bool Trusts(std::string_view address) const;

    // The client of a request that came from `peer` carrying X-Forwarded-For `forwarded`
    // (its fields joined by commas). Each trusted proxy adds on the right the address it
    // was reached from, so the client is the rightmost address that is not itself a
    // trusted proxy: whatever a client writes on the left is never reached. An entry the
    // walk meets that is no address (a proxy that wrote "unknown") ends it at the proxy
    // that wrote it: the nearest address known for sure. When every address is a trusted
    // proxy, the leftmost is the client.
    std::string ClientOf(const std::string& peer, std::string_view forwarded) const;
    // The same with a request's fields, read only when `peer` is trusted.
    std::string ClientOf(const std::string& peer, const boost::beast::http::fields& fields) const;

  private:
    // Kept as IPv6, an IPv4 network as its mapped form, so that one comparison serves both.
    struct Network {
        std::array<std::uint8_t, 16> bytes;
        unsigned bits;
    };
    std::vector<Network> networks_;
};

// The text of an address as every rule per client address takes it: an IPv4 address that
// reaches the dual-stack listener mapped into IPv6 as the IPv4 one.
std::string AddressText(const boost::asio::ip::address& address);

// One address as X-Forwarded-For and the proxies write it: IPv4 or IPv6, with a port
// ("192.0.2.7:5123", "[2001:db8::7]:443") or in brackets alone; none for anything else.
std::optional<boost::asio::ip::address> ForwardedAddress(std::string_view entry);

}  // namespace vivi::http
