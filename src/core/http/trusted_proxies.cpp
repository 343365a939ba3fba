/*
 * Turns a list of trusted proxy addresses and networks into 16-byte prefixes, with IPv4 mapped
 * into IPv6 so that one prefix comparison serves both families. Trusts matches an address against
 * those prefixes. ClientOf walks X-Forwarded-For from the right for as long as each hop it reaches
 * is trusted. ForwardedAddress reads one entry, with or without a port, and AddressText writes a
 * mapped IPv4 address back as IPv4 text.
 */
#include "core/http/trusted_proxies.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <charconv>

namespace vivi::http {
namespace {

namespace ip = boost::asio::ip;

constexpr std::string_view kBlank = " \t";
constexpr std::string_view kForwardedFor = "X-Forwarded-For";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    // Once a first non-blank is found a last one exists too, so the length never wraps: " a "
    // gives first 1, last 1, length 1.
    return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// A number of at most `digits` digits and nothing else, no greater than `max`.
std::optional<unsigned> Number(std::string_view s, std::size_t digits, unsigned max) {
    // The digit limit also keeps from_chars within unsigned; Number("443", 5, 65535) gives 443,
    // while "65536" exceeds max and gives none.
    if (s.empty() || s.size() > digits) return std::nullopt;
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The end check refuses trailing text such as "80x", which from_chars alone would read as 80.
    if (ec != std::errc() || end != s.data() + s.size() || n > max) return std::nullopt;
    return n;
}

// An address written plainly. A zone ("fe80::1%eth0") names an interface of the machine
// that wrote it, which is no client address of this one.
std::optional<ip::address> Plain(std::string_view text) {
    if (text.empty() || text.find('%') != std::string_view::npos) return std::nullopt;
    boost::system::error_code ec;
    const ip::address a = ip::make_address(text, ec);
    if (ec) return std::nullopt;
    return a;
}

std::array<std::uint8_t, 16> Bytes(const ip::address& a) {
    // An IPv4 a.b.c.d becomes ::ffff:a.b.c.d: ten zero bytes, two 0xFF bytes, then its four bytes.
    if (a.is_v4()) return ip::make_address_v6(ip::v4_mapped, a.to_v4()).to_bytes();
    return a.to_v6().to_bytes();
}

}  // namespace

std::string AddressText(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

std::optional<ip::address> ForwardedAddress(std::string_view entry) {
    entry = Trim(entry);
    if (entry.starts_with('[')) {
        const auto close = entry.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view after = entry.substr(close + 1);
        // After the bracket only nothing or ":port" may follow; "[2001:db8::7]x" or "[…]:99999"
        // yields none.
        if (!after.empty() && !(after.starts_with(':') && Number(after.substr(1), 5, 65535)))
            return std::nullopt;
        const auto a = Plain(entry.substr(1, close - 1));
        if (!a || !a->is_v6()) return std::nullopt;
        return a;
    }
    // One colon: an IPv4 address and its port; more: an IPv6 address, which is written in
    // brackets when a port follows.
    const auto colon = entry.find(':');
    if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
        if (!Number(entry.substr(colon + 1), 5, 65535)) return std::nullopt;
        const auto a = Plain(entry.substr(0, colon));
        if (!a || !a->is_v4()) return std::nullopt;
        return a;
    }
    // No colon, or several without brackets: a bare IPv4 or IPv6 address, no port.
    return Plain(entry);
}

TrustedProxies TrustedProxies::Parse(std::string_view list, std::vector<std::string>* rejected) {
    TrustedProxies proxies;
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view entry = Trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (entry.empty()) continue;  // "a,,b" or a comma at the end: nothing named
        const auto slash = entry.find('/');
        // With no slash, substr up to npos takes the whole entry.
        const auto address = Plain(entry.substr(0, slash));
        std::optional<unsigned> bits;
        if (address) {
            const unsigned width = address->is_v4() ? 32 : 128;
            bits = slash == std::string_view::npos ? std::optional<unsigned>(width)
                                                   : Number(entry.substr(slash + 1), 3, width);
        }
        if (!bits) {
            if (rejected) rejected->emplace_back(entry);
            continue;
        }
        // The mapped form puts IPv4 after 96 bits, so /8 becomes /104; host bits past the prefix
        // are kept, but Trusts masks both sides.
        proxies.networks_.push_back({Bytes(*address), *bits + (address->is_v4() ? 96 : 0)});
    }
    return proxies;
}

bool TrustedProxies::Trusts(const ip::address& address) const {
    const auto b = Bytes(address);
    return std::any_of(networks_.begin(), networks_.end(), [&](const Network& n) {
        // Bits 104 give 13 whole bytes and no rest; bits 100 give 12 and a 0xF0 mask on byte 12;
        // bits 128 never index past the array.
        const unsigned whole = n.bits / 8, rest = n.bits % 8;
        if (!std::equal(b.begin(), b.begin() + whole, n.bytes.begin())) return false;
        if (rest == 0) return true;
        const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
        return (b[whole] & mask) == (n.bytes[whole] & mask);
    });
}

bool TrustedProxies::Trusts(std::string_view address) const {
    // An empty list skips parsing; text that is not a plain address is never trusted.
    if (networks_.empty()) return false;
    const auto a = Plain(address);
    return a && Trusts(*a);
}

std::string TrustedProxies::ClientOf(const std::string& peer, std::string_view forwarded) const {
    std::string client = peer;
    if (!Trusts(peer)) return client;
    while (!forwarded.empty()) {
        const auto comma = forwarded.rfind(',');
        const std::string_view entry =
            comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1);
        forwarded =
            comma == std::string_view::npos ? std::string_view() : forwarded.substr(0, comma);
        const auto a = ForwardedAddress(entry);
        // The client stays the last trusted hop, or the peer when the rightmost entry is
        // unreadable.
        if (!a) break;
        client = AddressText(*a);
        if (!Trusts(*a)) break;
    }
    return client;
}

std::string TrustedProxies::ClientOf(const std::string& peer,
                                     const boost::beast::http::fields& fields) const {
    if (!Trusts(peer)) return peer;
    // Several fields read as one list, in their order. Not through equal_range: its range
    // runs through the fields in the order they came, others between them included.
    std::string forwarded;
    for (const auto& f : fields) {
        // Field names compare without case, so "x-forwarded-for" counts as well.
        if (!boost::beast::iequals(f.name_string(), kForwardedFor)) continue;
        if (!forwarded.empty()) forwarded += ',';
        forwarded.append(f.value());
    }
    return ClientOf(peer, forwarded);
}

}  // namespace vivi::http
