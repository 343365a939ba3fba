// The PROXY protocol header that a balancer passing TLS through sends before the client's
// bytes: what it says of the client, and that reading it takes its bytes and no others.
#include "core/http/proxy_header.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vivi::http {
namespace {

using State = ProxyHeader::State;
namespace net = boost::asio;

// The version 2 signature is twelve bytes with a NUL inside, so the length is given explicitly; a
// plain literal would stop at the NUL.
const std::string kFirma("\r\n\r\n\0\r\nQUIT\n", 12);

// A version 2 header: command byte, family byte, the address block and any further fields.
std::string V2(std::uint8_t comando, std::uint8_t familia, std::vector<std::uint8_t> bloque,
               std::size_t largo = std::string::npos) {
    // The declared length defaults to the block's size. Passing largo lets a case declare a length
    // the block does not match, as the cut-short and too-long cases need.
    const std::size_t n = largo == std::string::npos ? bloque.size() : largo;
    std::string h = kFirma;
    h += static_cast<char>(comando);
    h += static_cast<char>(familia);
    // The two length bytes are big-endian, high byte first. With Inet4's 12-byte block the header
    // is 16 + 12 = 28 bytes, the size the TCP4 cases expect.
    h += static_cast<char>(n >> 8);
    h += static_cast<char>(n & 0xFF);
    h.append(bloque.begin(), bloque.end());
    return h;
}

std::vector<std::uint8_t> Inet4() {  // 192.0.2.7:51234 -> 192.0.2.1:443
    return {192, 0, 2, 7, 192, 0, 2, 1, 0xC8, 0x22, 0x01, 0xBB};
}
// The block is two 16-byte addresses and two 2-byte ports, 36 bytes, with the ports left zero. A
// header carrying it is 16 + 36 = 52 bytes.
std::vector<std::uint8_t> Inet6() {  // 2001:db8::7 -> 2001:db8::1
    std::vector<std::uint8_t> b(36, 0);
    b[0] = 0x20, b[1] = 0x01, b[2] = 0x0D, b[3] = 0xB8, b[15] = 7;
    b[16] = 0x20, b[17] = 0x01, b[18] = 0x0D, b[19] = 0xB8, b[31] = 1;
    return b;
}
// Appends mas filler bytes after the addresses as further fields. For example, Con(Inet4(), 300)
// makes a 312-byte block and a 328-byte header.
std::vector<std::uint8_t> Con(std::vector<std::uint8_t> a, std::size_t mas) {
    a.resize(a.size() + mas, 0xAB);
    return a;
}

TEST(ProxyHeader, SaysWhomAHeaderNamesAndWhereItEnds) {
    const std::string hola("\x16\x03\x01\x02\x00", 5);  // a TLS client hello's start
    const std::string v1 = "PROXY TCP4 192.0.2.7 192.0.2.1 51234 443\r\n";
    // Both addresses and both ports are at their widest, so this is the longest well-formed TCP6
    // line.
    const std::string v1largo =
        "PROXY TCP6 ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff "
        "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff 65535 65535\r\n";
    // The high nibble of the command byte is the version and the low nibble the command; the cases
    // use 0x21 and 0x20 as the two commands accepted, and 0x11 as a version 1 byte that is
    // refused.
    const std::string v2 = V2(0x21, 0x11, Inet4());
    struct Caso {
        const char* que;
        std::string bytes;
        State estado;
        std::size_t size;
        const char* origen;  // "" for none
    };
    // The v1 bound works out as "PROXY UNKNOWN " (14 bytes) + 91 + CRLF (2) = 107, which is
    // accepted. One byte more, or no line end within 107 bytes, is bad rather than partial. A v2
    // length of 0xFFFF is judged bad from the length field alone, before any block arrives.
    // Padding by kMaxProxyHeader - 16 - 12 fills the header exactly to the limit.
    for (const Caso& c : std::vector<Caso>{
             {"no header: a TLS hello", hola, State::kNone, 0, ""},
             {"nothing yet", "", State::kNone, 0, ""},
             {"v1 TCP4, the hello behind it", v1 + hola, State::kWhole, v1.size(), "192.0.2.7"},
             {"v1 TCP6", "PROXY TCP6 2001:db8::7 2001:db8::1 1 443\r\n", State::kWhole, 42,
              "2001:db8::7"},
             {"v1 TCP6 at its longest", v1largo, State::kWhole, v1largo.size(),
              "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
             {"v1 at the protocol's bound", "PROXY UNKNOWN " + std::string(91, 'x') + "\r\n",
              State::kWhole, 107, ""},
             {"v1 UNKNOWN: the proxy's own", "PROXY UNKNOWN\r\n", State::kWhole, 15, ""},
             {"v1 UNKNOWN with addresses", "PROXY UNKNOWN 1 2 3 4\r\n", State::kWhole, 23, ""},
             {"v1 begun", "PRO", State::kPartial, 3, ""},
             {"v1 half", v1.substr(0, 30), State::kPartial, 30, ""},
             {"v1 all but its LF", v1.substr(0, v1.size() - 1), State::kPartial, v1.size() - 1, ""},
             {"v1 misspelt", "PROXI TCP4 192.0.2.7 192.0.2.1 1 2\r\n", State::kBad, 0, ""},
             {"plain HTTP", "POST / HTTP/1.1\r\n", State::kBad, 0, ""},
             {"v1 without CR", "PROXY TCP4 192.0.2.7 192.0.2.1 1 2\n", State::kBad, 0, ""},
             {"v1 unknown family", "PROXY TCP5 192.0.2.7 192.0.2.1 1 2\r\n", State::kBad, 0, ""},
             {"v1 IPv6 as TCP4", "PROXY TCP4 2001:db8::7 192.0.2.1 1 2\r\n", State::kBad, 0, ""},
             {"v1 IPv4 as TCP6", "PROXY TCP6 192.0.2.7 2001:db8::1 1 2\r\n", State::kBad, 0, ""},
             {"v1 bad destination", "PROXY TCP4 192.0.2.7 x 1 2\r\n", State::kBad, 0, ""},
             {"v1 port too large", "PROXY TCP4 192.0.2.7 192.0.2.1 65536 2\r\n", State::kBad, 0,
              ""},
             {"v1 port not a number", "PROXY TCP4 192.0.2.7 192.0.2.1 -1 2\r\n", State::kBad, 0,
              ""},
             {"v1 two spaces", "PROXY TCP4  192.0.2.7 192.0.2.1 1 2\r\n", State::kBad, 0, ""},
             {"v1 a word short", "PROXY TCP4 192.0.2.7 192.0.2.1 1\r\n", State::kBad, 0, ""},
             {"v1 a word more", "PROXY TCP4 192.0.2.7 192.0.2.1 1 2 3\r\n", State::kBad, 0, ""},
             {"v1 with a zone", "PROXY TCP6 fe80::1%eth0 2001:db8::1 1 2\r\n", State::kBad, 0, ""},
             {"v1 a byte over 107", "PROXY UNKNOWN " + std::string(92, 'x') + "\r\n", State::kBad,
              0, ""},
             {"v1 no end within 107", "PROXY UNKNOWN " + std::string(93, 'x'), State::kBad, 0, ""},
             {"v2 TCP4, the hello behind it", v2 + hola, State::kWhole, 28, "192.0.2.7"},
             {"v2 TCP6", V2(0x21, 0x21, Inet6()), State::kWhole, 52, "2001:db8::7"},
             {"v2 with further fields", V2(0x21, 0x11, Con(Inet4(), 300)), State::kWhole, 328,
              "192.0.2.7"},
             {"v2 LOCAL: the proxy's own", V2(0x20, 0x00, {}), State::kWhole, 16, ""},
             {"v2 LOCAL with addresses", V2(0x20, 0x11, Inet4()), State::kWhole, 28, ""},
             {"v2 UNSPEC", V2(0x21, 0x00, {}), State::kWhole, 16, ""},
             {"v2 a local socket", V2(0x21, 0x31, std::vector<std::uint8_t>(216, 0)), State::kWhole,
              232, ""},
             {"v2 begun", kFirma.substr(0, 5), State::kPartial, 5, ""},
             {"v2 before its length", v2.substr(0, 14), State::kPartial, 14, ""},
             {"v2 before its addresses", v2.substr(0, 20), State::kPartial, 20, ""},
             {"v2 signature wrong", std::string("\r\n\r\n\0\r\nQUIT!", 12) + v2.substr(12),
              State::kBad, 0, ""},
             {"v2 version 1", V2(0x11, 0x11, Inet4()), State::kBad, 0, ""},
             {"v2 unknown command", V2(0x22, 0x11, Inet4()), State::kBad, 0, ""},
             {"v2 unknown family", V2(0x21, 0x41, Inet4()), State::kBad, 0, ""},
             {"v2 unknown transport", V2(0x21, 0x13, Inet4()), State::kBad, 0, ""},
             {"v2 TCP4 cut short", V2(0x21, 0x11, {192, 0, 2, 7, 192, 0, 2, 1}), State::kBad, 0,
              ""},
             {"v2 TCP6 cut short", V2(0x21, 0x21, Inet4()), State::kBad, 0, ""},
             {"v2 a local socket cut short", V2(0x21, 0x31, Inet4()), State::kBad, 0, ""},
             {"v2 longer than taken, said at once", V2(0x21, 0x11, {}, 0xFFFF), State::kBad, 0, ""},
             {"v2 just too long", V2(0x21, 0x11, Con(Inet4(), kMaxProxyHeader - 16 - 12 + 1)),
              State::kBad, 0, ""},
             {"v2 at its longest", V2(0x21, 0x11, Con(Inet4(), kMaxProxyHeader - 16 - 12)),
              State::kWhole, kMaxProxyHeader, "192.0.2.7"},
         }) {
        // Each case parses a whole buffer at once, with no socket involved.
        const ProxyHeader h = ParseProxyHeader(c.bytes);
        EXPECT_EQ(h.state, c.estado) << c.que;
        // Size is compared only where it means something: the header's length when whole, or the
        // bytes seen so far when partial. For kNone and kBad it is left unchecked.
        if (c.estado == State::kWhole || c.estado == State::kPartial) {
            EXPECT_EQ(h.size, c.size) << c.que;
        }
        // An absent source compares as "", which is how the LOCAL, UNKNOWN, UNSPEC and
        // local-socket cases expect no client to be named.
        EXPECT_EQ(h.source ? h.source->to_string() : "", c.origen) << c.que;
    }
}

// Over a real socket: the header sent in pieces, or whole with the client's bytes behind
// it, is taken whole and nothing after it; one cut short by its client ends bad.
TEST(ProxyHeader, ReadingTakesTheHeaderAndLeavesWhatFollows) {
    const std::string v1 = "PROXY TCP4 192.0.2.7 192.0.2.1 51234 443\r\n";
    // The header is 16 + 36 + 40 = 92 bytes. The three-piece case splits it 7, 30 and 55, with the
    // hello joined to the last piece, and the cut-short case stops at byte 40.
    const std::string v2 = V2(0x21, 0x21, Con(Inet6(), 40));
    struct Caso {
        const char* que;
        std::vector<std::string> trozos;  // sent one after another, each on its own
        State estado;
        const char* origen;
        std::string resto;  // what the socket still holds after the header
    };
    for (const Caso& c : std::vector<Caso>{
             {"v1 with the hello behind it",
              {v1 + "\x16\x03\x01"},
              State::kWhole,
              "192.0.2.7",
              "\x16\x03\x01"},
             {"v1 a byte at a time",
              [&] {
                  // Each byte of the line is its own piece, followed by "hola" as the client's
                  // bytes behind the header.
                  std::vector<std::string> t;
                  for (char b : v1) t.emplace_back(1, b);
                  t.push_back("hola");
                  return t;
              }(),
              State::kWhole, "192.0.2.7", "hola"},
             {"v1 ending with the hello",
              {v1.substr(0, 20), v1.substr(20) + "hola"},
              State::kWhole,
              "192.0.2.7",
              "hola"},
             {"v2 in three pieces with the hello",
              {v2.substr(0, 7), v2.substr(7, 30), v2.substr(37) + "hola"},
              State::kWhole,
              "2001:db8::7",
              "hola"},
             {"v1 cut short", {v1.substr(0, 20)}, State::kBad, "", ""},
             {"v2 cut short", {v2.substr(0, 40)}, State::kBad, "", ""},
             {"malformed", {"PROXY TCP4 x y 1 2\r\nhola"}, State::kBad, "", ""},
         }) {
        net::io_context ioc;
        // Port 0 lets the system pick a free loopback port. The synchronous connect completes
        // before accept because the listening socket queues it.
        net::ip::tcp::acceptor acceptor(ioc, {net::ip::make_address("127.0.0.1"), 0});
        net::ip::tcp::socket cliente(ioc), servicio(ioc);
        cliente.connect(acceptor.local_endpoint());
        acceptor.accept(servicio);
        std::optional<ProxyHeader> leida;
        // The read starts before any byte is written, so each case also checks that it waits
        // rather than deciding on an empty socket.
        AsyncReadProxyHeader(servicio, [&](const ProxyHeader& h) { leida = h; });
        for (const auto& t : c.trozos) {
            net::write(cliente, net::buffer(t));
            // Each piece its own arrival: the read must wait for the next, not spin.
            for (int i = 0; i < 20 && !leida; ++i) ioc.poll();
            // Once poll runs out of ready work the io_context is stopped, and it must be restarted
            // before the next poll or run_for can do anything.
            ioc.restart();
        }
        // A header cut short can only end when the reader sees end of stream, so the client
        // half-closes its sending side. The malformed case has usually decided already and skips
        // this.
        if (c.estado == State::kBad && !leida) cliente.shutdown(net::socket_base::shutdown_send);
        // The five-second bound keeps a read that never completes from hanging the test; the
        // ASSERT below then fails the case instead.
        ioc.run_for(std::chrono::seconds(5));
        ASSERT_TRUE(leida) << c.que;
        EXPECT_EQ(leida->state, c.estado) << c.que;
        EXPECT_EQ(leida->source ? leida->source->to_string() : "", c.origen) << c.que;
        if (c.estado != State::kWhole) continue;
        // Reading exactly as many bytes as expected blocks until they arrive. Matching them shows
        // the header read consumed its own bytes and none of the client's.
        std::string resto(c.resto.size(), '\0');
        net::read(servicio, net::buffer(resto));
        EXPECT_EQ(resto, c.resto) << c.que;
    }
}

}  // namespace
}  // namespace vivi::http
