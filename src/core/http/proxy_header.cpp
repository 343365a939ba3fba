#include "core/http/proxy_header.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vivi::http {
namespace {

namespace ip = boost::asio::ip;
using State = ProxyHeader::State;

constexpr std::string_view kV1 = "PROXY ";
constexpr std::size_t kMaxV1 = 107;  // the protocol's own bound, CRLF included
constexpr std::string_view kV2{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr std::size_t kV2Fixed = 16;  // the signature, version and command, family, length

ProxyHeader Bad() { return {State::kBad, 0, std::nullopt}; }
ProxyHeader Partial(std::string_view bytes) {
    return {State::kPartial, bytes.size(), std::nullopt};
}
ProxyHeader Whole(std::size_t size) { return {State::kWhole, size, std::nullopt}; }

// Whether `bytes` may still become `signature` (true for a prefix of it, or more).
bool Begins(std::string_view bytes, std::string_view signature) {
    const std::size_t n = std::min(bytes.size(), signature.size());
    return bytes.substr(0, n) == signature.substr(0, n);
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0;;) {
        const auto space = line.find(' ', at);
        words.push_back(line.substr(at, space - at));
        if (space == std::string_view::npos) return words;
        at = space + 1;
    }
}

bool Port(std::string_view s) {
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return !s.empty() && s.size() <= 5 && ec == std::errc() && end == s.data() + s.size() &&
           n <= 65535;
}

// "PROXY TCP4 192.0.2.7 192.0.2.1 51234 443\r\n", "PROXY UNKNOWN ...\r\n".
ProxyHeader Version1(std::string_view bytes) {
    const auto lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
        if (bytes.size() >= kMaxV1 || !Begins(bytes, kV1)) return Bad();
        return Partial(bytes);
    }
    if (lf + 1 > kMaxV1 || lf == 0 || bytes[lf - 1] != '\r') return Bad();
    const auto words = Words(bytes.substr(0, lf - 1));
    ProxyHeader h = Whole(lf + 1);
    if (words.size() >= 2 && words[0] == "PROXY" && words[1] == "UNKNOWN") return h;
    if (words.size() != 6 || words[0] != "PROXY" || !Port(words[4]) || !Port(words[5]))
        return Bad();
    const bool v4 = words[1] == "TCP4";
    if (!v4 && words[1] != "TCP6") return Bad();
    boost::system::error_code ec, ec_dst;
    const std::string source(words[2]), destination(words[3]);
    if (v4) {
        h.source = ip::make_address_v4(source, ec);
        ip::make_address_v4(destination, ec_dst);
    } else {
        h.source = ip::make_address_v6(source, ec);
        ip::make_address_v6(destination, ec_dst);
    }
    if (ec || ec_dst || source.find('%') != std::string::npos) return Bad();
    return h;
}

// The signature, then version 2 with its command (LOCAL 0x20, PROXY 0x21), the family and
// transport, the length of what follows, and the addresses (the source's first).
ProxyHeader Version2(std::string_view bytes) {
    if (!Begins(bytes, kV2)) return Bad();
    if (bytes.size() > kV2.size()) {
        const auto command = static_cast<std::uint8_t>(bytes[kV2.size()]);
        if (command != 0x20 && command != 0x21) return Bad();
    }
    if (bytes.size() < kV2Fixed) return Partial(bytes);
    const auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::size_t size = kV2Fixed + (std::size_t{u8(14)} << 8 | u8(15));
    if (size > kMaxProxyHeader) return Bad();
    if (bytes.size() < size) return Partial(bytes);
    const std::uint8_t family = u8(13) >> 4, transport = u8(13) & 0x0F;
    if (family > 3 || transport > 2) return Bad();
    ProxyHeader h = Whole(size);
    if (u8(12) == 0x20) return h;  // LOCAL: the proxy's own connection, whatever follows
    const std::size_t length = size - kV2Fixed;
    if (family == 1) {
        if (length < 12) return Bad();
        ip::address_v4::bytes_type b;
        std::memcpy(b.data(), bytes.data() + kV2Fixed, b.size());
        h.source = ip::address_v4(b);
    } else if (family == 2) {
        if (length < 36) return Bad();
        ip::address_v6::bytes_type b;
        std::memcpy(b.data(), bytes.data() + kV2Fixed, b.size());
        h.source = ip::address_v6(b);
    } else if (family == 3 && length < 216) {
        return Bad();
    }
    return h;
}

// Reading a header: what is in the socket is looked at without taking it, and only the
// bytes known to be the header's are taken, so the TLS hello behind them stays for OpenSSL.
// Everything looked at is taken unless the header ends within it, so a wait for more
// bytes is never woken by the same ones again.
class Reading : public std::enable_shared_from_this<Reading> {
  public:
    Reading(ip::tcp::socket& socket, std::function<void(const ProxyHeader&)> done)
        : socket_(socket), done_(std::move(done)) {}

    void Wait() {
        socket_.async_wait(ip::tcp::socket::wait_read,
                           [self = shared_from_this()](boost::system::error_code ec) {
                               if (ec) return self->done_(Bad());
                               self->Look();
                           });
    }

  private:
    void Look() {
        const int fd = socket_.native_handle();
        std::array<char, kMaxProxyHeader> seen;
        const ssize_t n =
            ::recv(fd, seen.data(), seen.size() - got_.size(), MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Wait();
        if (n <= 0) return done_(Bad());  // gone before the header was whole
        const std::size_t before = got_.size();
        got_.append(seen.data(), static_cast<std::size_t>(n));
        const ProxyHeader h = ParseProxyHeader(got_);
        if (h.state != State::kWhole && h.state != State::kPartial) return done_(Bad());
        const std::size_t take = h.size - before;
        if (::recv(fd, seen.data(), take, MSG_DONTWAIT) != static_cast<ssize_t>(take))
            return done_(Bad());
        got_.resize(h.size);
        if (h.state == State::kWhole) return done_(h);
        Wait();
    }

    ip::tcp::socket& socket_;
    const std::function<void(const ProxyHeader&)> done_;
    std::string got_;
};

}  // namespace

bool MayBeginProxyHeader(char first) { return first == kV1[0] || first == kV2[0]; }

ProxyHeader ParseProxyHeader(std::string_view bytes) {
    if (bytes.empty() || !MayBeginProxyHeader(bytes[0])) return {};
    return bytes[0] == kV1[0] ? Version1(bytes) : Version2(bytes);
}

void AsyncReadProxyHeader(ip::tcp::socket& socket, std::function<void(const ProxyHeader&)> done) {
    std::make_shared<Reading>(socket, std::move(done))->Wait();
}

}  // namespace vivi::http
