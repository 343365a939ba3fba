// Which peers are the hotel's own proxies, and whom a request through them comes from: the
// rightmost address of X-Forwarded-For that no trusted proxy wrote, so that nothing a
// client writes there on its own is ever believed.
#include "core/http/trusted_proxies.h"

#include <gtest/gtest.h>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <vector>

namespace vivi::http {
namespace {

TEST(TrustedProxies, TakesAddressesAndNetworksAndSaysWhichEntriesItLeftOut) {
    struct Caso {
        const char* lista;
        std::vector<std::string> rechazadas;
        std::vector<std::string> confia;
        std::vector<std::string> no_confia;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"", {}, {}, {"127.0.0.1", "::1"}},
             {"192.0.2.10", {}, {"192.0.2.10", "::ffff:192.0.2.10"}, {"192.0.2.11", "::1"}},
             {" 10.0.0.0/8 ,, 192.168.1.0/24,",
              {},
              {"10.0.0.1", "10.255.255.255", "192.168.1.200", "::ffff:10.1.2.3"},
              {"11.0.0.1", "192.168.2.1", "9.255.255.255"}},
             {"192.0.2.0/25", {}, {"192.0.2.0", "192.0.2.127"}, {"192.0.2.128"}},
             {"0.0.0.0/0", {}, {"203.0.113.9", "::ffff:203.0.113.9"}, {"2001:db8::1"}},
             {"2001:db8:1::/48, ::1",
              {},
              {"2001:db8:1:ffff::9", "2001:DB8:1::1", "::1"},
              {"2001:db8:2::1", "::2", "127.0.0.1"}},
             {"::ffff:192.0.2.0/120", {}, {"192.0.2.77", "::ffff:192.0.2.5"}, {"192.0.3.1"}},
             {"2001:db8::/127", {}, {"2001:db8::1"}, {"2001:db8::2"}},
             {"192.0.2.300, proxy.hotel.lan, 10.0.0.0/33, ::1/129, 192.0.2.1/, /8, 10.0.0.1 ; "
              "nginx, "
              "fe80::1%eth0, 10.0.0.0/-8, 192.0.2.9",
              {"192.0.2.300", "proxy.hotel.lan", "10.0.0.0/33", "::1/129", "192.0.2.1/", "/8",
               "10.0.0.1 ; nginx", "fe80::1%eth0", "10.0.0.0/-8"},
              {"192.0.2.9"},
              {"10.0.0.1", "192.0.2.1", "::1", "fe80::1"}},
         }) {
        std::vector<std::string> rechazadas;
        const auto proxies = TrustedProxies::Parse(c.lista, &rechazadas);
        EXPECT_EQ(rechazadas, c.rechazadas) << c.lista;
        for (const auto& a : c.confia) EXPECT_TRUE(proxies.Trusts(a)) << c.lista << ": " << a;
        for (const auto& a : c.no_confia) EXPECT_FALSE(proxies.Trusts(a)) << c.lista << ": " << a;
        EXPECT_FALSE(proxies.Trusts("no es una dirección")) << c.lista;
        EXPECT_FALSE(proxies.Trusts("")) << c.lista;
    }
}

TEST(TrustedProxies, TheClientIsTheRightmostAddressThatNoTrustedProxyWrote) {
    const auto proxies = TrustedProxies::Parse("127.0.0.1, 10.0.0.0/8, 2001:db8:1::/48");
    struct Caso {
        const char* peer;
        const char* cabecera;
        const char* cliente;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             // Not from a proxy: the header is anyone's to write.
             {"192.0.2.66", "192.0.2.10", "192.0.2.66"},
             {"10.1.1.1", "", "10.1.1.1"},  // a proxy's own request (a check)
             {"127.0.0.1", "192.0.2.10", "192.0.2.10"},
             {"127.0.0.1", " 192.0.2.10 ", "192.0.2.10"},
             // What the client wrote before the proxy added its address is never reached,
             // whether a stranger's address, a proxy's, or no address at all.
             {"127.0.0.1", "192.0.2.10, 192.0.2.66", "192.0.2.66"},
             {"127.0.0.1", "127.0.0.1, 192.0.2.66", "192.0.2.66"},
             {"127.0.0.1", "basura, 192.0.2.66", "192.0.2.66"},
             // Through a chain of proxies, each adding the one before it.
             {"127.0.0.1", "192.0.2.66, 10.0.0.5, 10.0.0.6", "192.0.2.66"},
             {"127.0.0.1", "192.0.2.66,10.0.0.5", "192.0.2.66"},
             {"127.0.0.1", "2001:db8:77::5, 2001:db8:1::2", "2001:db8:77::5"},
             {"127.0.0.1", "::ffff:192.0.2.66", "192.0.2.66"},
             // The forms proxies write: a port, brackets.
             {"127.0.0.1", "192.0.2.66:51234", "192.0.2.66"},
             {"127.0.0.1", "[2001:db8:77::5]:443", "2001:db8:77::5"},
             {"127.0.0.1", "[2001:db8:77::5]", "2001:db8:77::5"},
             // Every address a proxy's: the leftmost is the client.
             {"127.0.0.1", "10.0.0.9, 10.0.0.5", "10.0.0.9"},
             // An entry that is no address ends the walk at the proxy that wrote it.
             {"127.0.0.1", "unknown", "127.0.0.1"},
             {"127.0.0.1", "192.0.2.66, unknown, 10.0.0.5", "10.0.0.5"},
             {"127.0.0.1", "192.0.2.66, ", "127.0.0.1"},
             {"127.0.0.1", "192.0.2.66 10.0.0.5", "127.0.0.1"},
             {"127.0.0.1", "192.0.2.666", "127.0.0.1"},
             {"127.0.0.1", "192.0.2.66:99999", "127.0.0.1"},
             {"127.0.0.1", "2001:db8:77::5:443x", "127.0.0.1"},
             {"127.0.0.1", "[192.0.2.66]", "127.0.0.1"},
             {"127.0.0.1", "[2001:db8:77::5", "127.0.0.1"},
             {"127.0.0.1", "fe80::1%eth0", "127.0.0.1"},
         }) {
        EXPECT_EQ(proxies.ClientOf(c.peer, c.cabecera), c.cliente) << c.peer << " / " << c.cabecera;
    }
    EXPECT_EQ(TrustedProxies().ClientOf("127.0.0.1", "192.0.2.10"), "127.0.0.1");
}

// Several X-Forwarded-For fields, whatever their case and whatever comes between them, read
// as one list in their order.
TEST(TrustedProxies, ReadsEveryForwardedForFieldOfARequestInItsOrder) {
    const auto proxies = TrustedProxies::Parse("127.0.0.1, 10.0.0.5");
    boost::beast::http::request<boost::beast::http::string_body> req;
    req.insert("X-Forwarded-For", "192.0.2.1");
    req.insert("Host", "hotel");
    req.insert("x-forwarded-for", "192.0.2.66");
    req.insert("Accept", "*/*");
    req.insert("X-FORWARDED-FOR", "10.0.0.5");
    EXPECT_EQ(proxies.ClientOf("127.0.0.1", req), "192.0.2.66");
    EXPECT_EQ(proxies.ClientOf("192.0.2.9", req), "192.0.2.9");
    boost::beast::http::request<boost::beast::http::string_body> sin;
    EXPECT_EQ(proxies.ClientOf("127.0.0.1", sin), "127.0.0.1");
}

}  // namespace
}  // namespace vivi::http
