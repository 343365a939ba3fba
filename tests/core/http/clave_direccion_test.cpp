// The unit in which the per-address rules count a client: one host routing a whole IPv6
// /64 to itself is one client, not thousands, and an IPv4 client is the same client
// whether it reaches the dual-stack listener as IPv4 or as a mapped IPv6 address.
#include "core/http/clave_direccion.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "core/http/call_share.h"
#include "core/http/connection_cap.h"
#include "core/http/connection_rate.h"
#include "core/http/session_manager.h"

namespace vivi::http {
namespace {

using namespace std::chrono_literals;

TEST(ClaveDireccion, AnIPv6AddressCountsByIts64AndAMappedOneAsIPv4) {
    struct Caso {
        const char* ip;
        const char* clave;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"192.0.2.7", "192.0.2.7"},
             {"::ffff:192.0.2.7", "192.0.2.7"},
             {"::ffff:c000:207", "192.0.2.7"},
             {"2001:db8:77::ffff:1", "2001:db8:77::/64"},
             {"2001:db8:77:0:8000::", "2001:db8:77::/64"},
             {"2001:DB8:77:0:ffff:ffff:ffff:ffff", "2001:db8:77::/64"},
             {"2001:db8:77:1::1", "2001:db8:77:1::/64"},
             {"fe80::1", "fe80::/64"},
             {"::1", "::1"},
             {"2001:db8:77::/64", "2001:db8:77::/64"},
             {"", ""},
             {"no es una dirección", "no es una dirección"},
             {"192.0.2", "192.0.2"},
             {"192.0.2.700", "192.0.2.700"},
         }) {
        EXPECT_EQ(ClaveDireccion(c.ip), c.clave) << c.ip;
    }
}

// The /64s of one /48 share the workers as one group; any other key is a group of its own.
TEST(ClaveDireccion, A64BelongsToIts48AndAnyOtherKeyIsItsOwnGroup) {
    struct Caso {
        const char* ip;
        const char* grupo;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"2001:db8:77:a::1", "2001:db8:77::/48"},
             {"2001:db8:77:ffff:1:2:3:4", "2001:db8:77::/48"},
             {"2001:db8:78::1", "2001:db8:78::/48"},
             {"fe80::1", "fe80::/48"},
             {"192.0.2.7", "192.0.2.7"},
             {"::ffff:192.0.2.7", "192.0.2.7"},
             {"::1", "::1"},
             {"no es/64", "no es/64"},
             {"", ""},
         }) {
        EXPECT_EQ(GrupoDireccion(ClaveDireccion(c.ip)), c.grupo) << c.ip;
    }
}

// Neighbours in one /64 share each rule's allowance; the next /64 and IPv4 have their own,
// but for the session table, which counts the /64s of one /48 together.
TEST(ClaveDireccion, EveryRuleOfTheServerCountsA64AsOneAddress) {
    const std::vector<std::string> vecinos = {"2001:db8:77::1", "2001:db8:77::ffff:2",
                                              "2001:db8:77:0:1234:5678:9abc:def0"};
    const std::string otra64 = "2001:db8:77:1::1";
    const auto t0 = ConnectionRate::Clock::now();

    ConnectionRate conexiones(1);  // a burst of 10
    for (int i = 0; i < ConnectionRate::kBurstSeconds; ++i)
        EXPECT_TRUE(conexiones.Take(vecinos[i % vecinos.size()], t0)) << i;
    EXPECT_FALSE(conexiones.Take("2001:db8:77::9", t0)) << "new connections";
    EXPECT_TRUE(conexiones.Take(otra64, t0));

    ConnectionCap abiertas(0, 2);
    int claves[4];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(abiertas.Admit(&claves[i], vecinos[i]).admitted);
        abiertas.Set(&claves[i], Activity::kBusy);
    }
    EXPECT_FALSE(abiertas.Admit(&claves[2], vecinos[2]).admitted) << "open connections";
    EXPECT_TRUE(abiertas.Admit(&claves[3], otra64).admitted);

    boost::asio::io_context ioc;
    SessionManager porSegundo(40min, 100, 2);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(porSegundo.Open("web", vecinos[i], true, ioc).handle);
    EXPECT_EQ(porSegundo.Open("web", vecinos[2], true, ioc).refused, SessionRefusal::kTooManyNew)
        << "new sessions a second";
    EXPECT_TRUE(porSegundo.Open("web", otra64, true, ioc).handle);

    SessionManager sinProbar(40min, 100, 1000, 2);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(sinProbar.Open("VSMB", vecinos[i], false, ioc).handle);
    EXPECT_EQ(sinProbar.Open("VSMB", vecinos[2], false, ioc).refused, SessionRefusal::kTooManyNew)
        << "new sessions that proved nothing a minute";
    // The session table counts, as the workers are shared, by the /48.
    EXPECT_EQ(sinProbar.Open("VSMB", otra64, false, ioc).refused, SessionRefusal::kTooManyNew);
    EXPECT_TRUE(sinProbar.Open("VSMB", "2001:db8:78::1", false, ioc).handle);
    EXPECT_TRUE(sinProbar.Open("VSMB", "192.0.2.7", false, ioc).handle);
    EXPECT_TRUE(sinProbar.Open("VSMB", "::ffff:192.0.2.7", false, ioc).handle);
    EXPECT_FALSE(sinProbar.Open("VSMB", "192.0.2.7", false, ioc).handle) << "mapped is IPv4";

    CallShare enCurso(8);  // 8 calls at once for an address alone
    const auto nada = [] { return CallShare::Call([](std::optional<CallShare::Ticket>) {}); };
    std::vector<CallShare::Ticket> tickets;
    for (int i = 0; i < 8; ++i) {
        const auto e = enCurso.Enter(vecinos[i % vecinos.size()], false, true, nada);
        ASSERT_TRUE(e.ticket) << i;
        tickets.push_back(*e.ticket);
    }
    EXPECT_FALSE(enCurso.Enter("2001:db8:77::9", false, true, nada).ticket) << "calls at once";
    EXPECT_EQ(enCurso.Leave(tickets[0]).size(), 1u) << "the neighbour's call comes back";
}

}  // namespace
}  // namespace vivi::http
