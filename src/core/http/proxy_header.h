#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace vivi::http {

// A balancer that passes TLS through to the service (it cannot add X-Forwarded-For to what
// it does not decrypt) names the client in a PROXY protocol header, version 1 (a line of
// text) or 2 (binary), sent before the client's own bytes.
struct ProxyHeader {
    enum class State {
        kNone,     // the bytes begin no header: a client's TLS hello
        kPartial,  // a header not yet whole; every byte given belongs to it
        kBad,      // malformed, or longer than a header may be
        kWhole,    // a header of `size` bytes
    };
    State state = State::kNone;
    std::size_t size = 0;
    // The client's address; none when the header names none: the proxy's own check of the
    // service (LOCAL, UNKNOWN), or a client that reached the proxy over a local socket.
    std::optional<boost::asio::ip::address> source;
};

// The longest header taken. A version 1 header is 107 bytes at most; version 2 may carry
// further fields after the addresses (a balancer's endpoint id, the TLS details), and a
// few kilobytes hold what balancers send.
inline constexpr std::size_t kMaxProxyHeader = 4096;

// What `bytes`, the first that a connection sent, say of a header.
ProxyHeader ParseProxyHeader(std::string_view bytes);

// Whether a connection whose first byte is `first` may begin with a header; one that does
// not (a TLS hello begins with 22) has none.
bool MayBeginProxyHeader(char first);

// Reads the header off `socket` (its first byte already in), taking from the socket the
// header's bytes and nothing after them: what follows is read as though it had come first.
// `done` gets kWhole, or kBad for a header that is malformed, too long, or cut short by
// the client or by the socket's close (which is how the caller bounds it in time).
void AsyncReadProxyHeader(boost::asio::ip::tcp::socket& socket,
                          std::function<void(const ProxyHeader&)> done);

}  // namespace vivi::http
