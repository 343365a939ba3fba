// Which session a full table gives up to a newcomer, and how many one address may open.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/http/session_manager.h"
#include "core/http/session_rate.h"
#include "core/http/unproven_sessions.h"
#include "support/esperar.h"
#include "test_server.h"

namespace vivi::test {
namespace {

using namespace std::chrono_literals;
using http::SessionRefusal;

struct Caso {
    const char* name;
    // The sessions, longest idle first: 'u' proved nothing, 'k' the same used by a second
    // call (a kept place while one is free), 'v' the same from another address, 'p' opened
    // with the client credential, 'q' the same used by a second call, 'l' proved by a login
    // after it opened.
    std::string table;
    bool newcomer_proven;
    int evicted;  // index in `table`; -1: none
    std::size_t kept_after;  // kept places held once the newcomer is in
};

// A table of 10 keeps a reserve of one from the proven sessions. Only a proven newcomer
// takes room from the proven and kept ones; a kept place it takes is given back, its
// session going on among those used once. No newcomer is refused.
TEST(SessionTable, OnlyAProvenNewcomerTakesRoomFromKeptOrProvenSessions) {
    for (const Caso& c : std::initializer_list<Caso>{
             {"a table of kept places: an unproven newcomer ends none", "kkkkkvvvvv", false, -1, 10},
             {"a full table of proven ones takes an unproven newcomer", "pppppppppl", false, -1,
              0},
             {"a proven newcomer takes the place of a kept one, ending none", "kkkkkppppp", true,
              -1, 4},
             {"a proven newcomer at the reserve takes a proven one", "pppppppppk", true, 0, 1},
             {"all proven: a proven newcomer takes the longest idle", "pppppppppl", true, 0, 0},
             {"proven ones stop at the reserve even with room", "ppppppppp", true, 0, 0},
             {"at the mark a proven newcomer takes one used once before a kept one", "lqqpppppp",
              true, 3, 0},
             {"and a kept one only when all the proven are", "lqqqqqqqq", true, 0, 0},
         }) {
        boost::asio::io_context ioc;
        http::SessionManager table(40min, 10, 1000);
        std::vector<std::shared_ptr<http::Session>> sessions;
        for (char k : std::string(c.table)) {
            auto opened =
                table.Open("u", k == 'v' ? "10.0.0.3" : "10.0.0.1", k == 'p' || k == 'q', ioc);
            ASSERT_TRUE(opened.handle) << c.name;
            if (k == 'l') opened.handle->session->MarkProven();
            table.EndCall(opened.handle->session->id());
            if (k == 'k' || k == 'q' || k == 'v') {
                ASSERT_TRUE(table.BeginCall(opened.handle->session->id()).live) << c.name;
                table.EndCall(opened.handle->session->id());
            }
            sessions.push_back(opened.handle->session);
        }
        auto newcomer = table.Open("n", "10.0.0.2", c.newcomer_proven, ioc);
        ASSERT_TRUE(newcomer.handle) << c.name;
        EXPECT_EQ(table.kept(), c.kept_after) << c.name;
        ASSERT_EQ(newcomer.evicted.size(), c.evicted < 0 ? 0u : 1u) << c.name;
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            const bool gone = static_cast<int>(i) == c.evicted;
            EXPECT_EQ(sessions[i]->ended(), gone) << c.name << ": session " << i;
            EXPECT_EQ(table.BeginCall(sessions[i]->id()).live.has_value(), !gone)
                << c.name << ": session " << i;
        }
        if (c.evicted >= 0) EXPECT_EQ(newcomer.evicted[0].session, sessions[c.evicted]) << c.name;
    }
}

// Sessions used once (or used again, with no kept place left: one other session holds the
// only one), from several addresses; their part of the table holds just them.
struct Held {
    const char* ip;
    // 'u' used by one call, 'k' used again, 'b' its call still running, 'x' opened and
    // closed again (it counts among its group's new sessions but holds no room).
    char use;
};
struct CasoDireccion {
    const char* name;
    std::vector<Held> table;  // longest idle first
    const char* newcomer_ip;
    int evicted;  // index among the sessions held
};

TEST(SessionTable, AFullTableTakesTheRoomFromTheGroupThatHoldsTheMost) {
    for (const CasoDireccion& c : std::initializer_list<CasoDireccion>{
             {"the most held, though another's is older",
              {{"A", 'u'}, {"B", 'u'}, {"B", 'u'}},
              "C",
              1},
             {"a flood displaces its own", {{"S", 'u'}, {"F", 'u'}, {"F", 'u'}}, "F", 1},
             {"the most held, though another opened more",
              {{"A", 'u'}, {"A", 'u'}, {"B", 'x'}, {"B", 'x'}, {"B", 'u'}},
              "C",
              0},
             {"as many held: the one that opened more",
              {{"A", 'u'}, {"B", 'x'}, {"B", 'u'}},
              "C",
              1},
             {"the newcomer's own session counts as opened", {{"A", 'u'}, {"B", 'u'}}, "A", 0},
             {"as many held and opened: the one that came last", {{"A", 'u'}, {"B", 'u'}}, "C", 1},
             {"within the address, one used once before one used again",
              {{"A", 'k'}, {"A", 'u'}, {"B", 'u'}},
              "C",
              1},
             {"and an idle one before a busy one", {{"A", 'b'}, {"A", 'k'}, {"B", 'u'}}, "C", 1},
             {"an address whose sessions all run a call gives way all the same",
              {{"A", 'u'}, {"B", 'b'}, {"B", 'b'}},
              "C",
              1},
             {"the /64s of one /48 count as one group",
              {{"10.0.0.1", 'u'}, {"2001:db8:48:1::1", 'u'}, {"2001:db8:48:2::1", 'u'}},
              "10.0.0.2",
              1},
             {"and so does the newcomer's own, as opened by its group",
              {{"2001:db8:48:1::1", 'u'}, {"10.0.0.1", 'u'}},
              "2001:db8:48:2::7",
              0},
         }) {
        boost::asio::io_context ioc;
        std::size_t held = 0;
        for (const Held& h : c.table) held += h.use != 'x';
        http::SessionManager table(40min, 1, 1000, 0, held);
        auto other = table.Open("web", "10.9.9.9", false, ioc).handle->session;
        table.EndCall(other->id());
        ASSERT_TRUE(table.BeginCall(other->id()).live);
        table.EndCall(other->id());
        ASSERT_EQ(table.kept(), 1u);
        std::vector<std::shared_ptr<http::Session>> sessions;
        for (const Held& h : c.table) {
            auto opened = table.Open("VSMB", h.ip, false, ioc);
            ASSERT_TRUE(opened.handle) << c.name;
            const std::string id = opened.handle->session->id();
            if (h.use != 'b') table.EndCall(id);
            if (h.use == 'k') {
                ASSERT_TRUE(table.BeginCall(id).live) << c.name;
                table.EndCall(id);
            }
            if (h.use == 'x')
                ASSERT_TRUE(table.Remove(id)) << c.name;
            else
                sessions.push_back(opened.handle->session);
        }
        auto newcomer = table.Open("VSMB", c.newcomer_ip, false, ioc);
        ASSERT_TRUE(newcomer.handle) << c.name;
        ASSERT_EQ(newcomer.evicted.size(), 1u) << c.name;
        EXPECT_EQ(newcomer.evicted[0].session, sessions[c.evicted]) << c.name;
        for (std::size_t i = 0; i < sessions.size(); ++i)
            EXPECT_EQ(sessions[i]->ended(), static_cast<int>(i) == c.evicted)
                << c.name << ": session " << i;
        EXPECT_FALSE(other->ended()) << c.name;
    }
}

// A group's sessions used once hold half their part of the table: past it the group makes
// room among its own, with room in the part or not; a login frees its place. Its kept
// places are half the table at most too: a further session used again goes on without one.
TEST(SessionTable, OneGroupHoldsHalfOfEachPartAtMost) {
    boost::asio::io_context ioc;
    http::SessionManager table(40min, 4, 1000, 0, 10);
    ASSERT_EQ(table.used_once_share(), 5u);
    ASSERT_EQ(table.address_share(), 2u);
    auto open = [&](const char* ip) {
        auto o = table.Open("VSMB", ip, false, ioc);
        EXPECT_TRUE(o.handle) << ip;
        if (o.handle) table.EndCall(o.handle->session->id());
        return o;
    };
    std::vector<std::shared_ptr<http::Session>> a;
    for (int i = 0; i < 5; ++i) a.push_back(open("10.0.0.1").handle->session);
    auto sixth = open("10.0.0.1");
    ASSERT_EQ(sixth.evicted.size(), 1u);
    EXPECT_EQ(sixth.evicted[0].session, a[0]);
    EXPECT_EQ(table.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(open("10.0.0.2").evicted.empty()) << i;
    EXPECT_EQ(table.size(), 10u);

    ASSERT_TRUE(table.BeginCall(a[1]->id()).live);
    a[1]->MarkProven();
    table.EndCall(a[1]->id());
    // Four left that proved nothing: the login made room in the part.
    EXPECT_TRUE(open("10.0.0.1").evicted.empty());
    EXPECT_FALSE(a[1]->ended());

    for (int i = 2; i < 5; ++i) {
        ASSERT_TRUE(table.BeginCall(a[i]->id()).live);
        table.EndCall(a[i]->id());
    }
    EXPECT_EQ(table.kept(), 2u);
    // The third stays among those used once, after the address's sessions used once.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(open("10.0.0.1").evicted.empty()) << i;
    auto again = open("10.0.0.1");
    ASSERT_EQ(again.evicted.size(), 1u);
    EXPECT_EQ(again.evicted[0].session, sixth.handle->session);
    for (int i = 1; i < 5; ++i) EXPECT_FALSE(a[i]->ended()) << i;
}

// Every session used once of the address that holds the most is busy. One whose call waits
// for its turn ends at once; one whose call runs is marked and ends when its call ends, and
// the newcomer comes in meanwhile, over the part's size. A login in that call keeps it,
// among the proven. The idle sessions of the other addresses stay throughout.
TEST(SessionTable, ABusyAddressGivesWayAsItsCallsAllow) {
    boost::asio::io_context ioc;
    http::SessionManager table(40min, 5, 1000, 0, 5);
    auto open = [&](const char* ip, bool idle) {
        auto o = table.Open("VSMB", ip, false, ioc);
        EXPECT_TRUE(o.handle) << ip;
        if (o.handle && idle) table.EndCall(o.handle->session->id());
        return o;
    };
    // Opened and not ended: busy from here on, each waiting for its turn.
    const auto waits = open("10.0.0.1", false).handle->session;
    const auto runs = open("10.0.0.1", false).handle->session;
    const auto proves = open("10.0.0.1", false).handle->session;
    const auto device = open("10.0.0.2", true).handle->session;
    const auto other = open("10.0.0.7", true).handle->session;
    ASSERT_EQ(table.size(), 5u);
    ASSERT_TRUE(runs->BeginRun());
    ASSERT_TRUE(proves->BeginRun());

    auto first = open("10.0.0.3", true);
    ASSERT_EQ(first.evicted.size(), 1u);
    EXPECT_EQ(first.evicted[0].session, waits);
    EXPECT_TRUE(waits->ended());
    EXPECT_FALSE(waits->BeginRun()) << "its call, in its turn, finds it ended";

    for (const char* ip : {"10.0.0.4", "10.0.0.5"}) {
        auto o = open(ip, true);
        EXPECT_TRUE(o.evicted.empty()) << ip;
    }
    EXPECT_EQ(table.size(), 7u);
    EXPECT_EQ(table.ending(), 2u);
    EXPECT_FALSE(runs->ended());
    EXPECT_FALSE(proves->ended());
    EXPECT_TRUE(table.BeginCall(runs->id()).live) << "a call may still come for it";

    runs->EndRun();
    const auto ended = table.EndCall(runs->id());
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->session, runs);
    EXPECT_TRUE(runs->ended());
    EXPECT_FALSE(table.EndCall(runs->id())) << "the call that waited behind it";

    proves->MarkProven();
    proves->EndRun();
    EXPECT_FALSE(table.EndCall(proves->id()));
    EXPECT_EQ(table.ending(), 0u);
    EXPECT_EQ(table.size(), 6u);
    auto next = open("10.0.0.6", true);
    EXPECT_EQ(next.evicted.size(), 1u);
    EXPECT_EQ(table.size(), 6u);
    for (const auto& s : {proves, device, other}) {
        EXPECT_FALSE(s->ended()) << s->client_ip();
        EXPECT_TRUE(table.BeginCall(s->id()).live) << s->client_ip();
    }
}

// A login has proven its session and answered, but its call has not ended in the table yet:
// a newcomer meeting that address's sessions passes over it (it joins the proven when the
// call ends) and marks the one whose call runs.
TEST(SessionTable, ASessionALoginHasJustProvenIsNotEndedForANewcomer) {
    boost::asio::io_context ioc;
    http::SessionManager table(40min, 4, 1000, 0, 4);
    auto open = [&](const char* ip) { return table.Open("VSMB", ip, false, ioc).handle->session; };
    const auto logged = open("10.0.0.1");
    const auto runs = open("10.0.0.1");
    const auto b = open("10.0.0.2");
    const auto c = open("10.0.0.4");
    for (const auto& idle : {b, c}) table.EndCall(idle->id());
    ASSERT_TRUE(logged->BeginRun());
    logged->MarkProven();
    logged->EndRun();
    ASSERT_TRUE(runs->BeginRun());

    auto newcomer = table.Open("VSMB", "10.0.0.3", false, ioc);
    ASSERT_TRUE(newcomer.handle);
    EXPECT_TRUE(newcomer.evicted.empty());
    EXPECT_EQ(table.ending(), 1u);
    EXPECT_FALSE(table.EndCall(logged->id()));
    runs->EndRun();
    EXPECT_TRUE(table.EndCall(runs->id()));
    for (const auto& s : {logged, b, c})
        EXPECT_TRUE(table.BeginCall(s->id()).live) << s->client_ip();
    EXPECT_TRUE(runs->ended());
}

// A device's session opened to log in (the staff app's list of databases), beside floods of
// sessions that prove nothing: from one address, from many, from the /64s of one /48, from
// many into the reserve that a booking engine's sessions leave, and from its own address
// (a booking engine that opens a session per call behind the same router, 49 a second for
// the 3 s the device's user takes to log in, beside 1,000 addresses opening one a second).
TEST(SessionTable, AFloodOfUnprovenSessionsLeavesADevicesSessionInPlace) {
    struct Caso {
        const char* name;
        int addresses;
        bool proven_part_full;
        int flood;
        std::string (*address)(int i);
        std::size_t size;  // the table's once the flood is in
    };
    auto ipv4 = +[](int i) { return "10.2." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
    auto of48 = +[](int i) { return "2001:db8:48:" + std::to_string(i) + "::1"; };
    // The device's own address every 1,001st: the booking engine beside it.
    auto own = +[](int i) {
        return i == 0 ? std::string("10.0.0.1") : "10.3." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    };
    for (const Caso& c : std::initializer_list<Caso>{
             // One group holds half the sessions used once (800) at most.
             {"one address", 1, false, 10'000, ipv4, 1 + 800},
             {"128 addresses", 128, false, 10'000, ipv4, 1600},
             {"1,100 /64s of one /48", 1100, false, 10'000, of48, 1 + 800},
             {"128 addresses into the reserve", 128, true, 10'000, ipv4, 90 + 1600},
             {"its own address alone", 1, false, 147, own, 1 + 147},
             {"its own address beside 1,000 others", 1001, false, 1001 * 147, own, 1600},
         }) {
        boost::asio::io_context ioc;
        http::SessionManager table(40min, 100, 1'000'000, 0);
        if (c.proven_part_full) {
            for (std::size_t i = 0; i < table.max_proven(); ++i) {
                auto web = table.Open("web", "10.1.0.1", true, ioc);
                ASSERT_TRUE(web.handle) << c.name;
                table.EndCall(web.handle->session->id());
            }
        }
        auto device = table.Open("VSMB", "10.0.0.1", false, ioc);
        ASSERT_TRUE(device.handle);
        const std::string id = device.handle->session->id();
        table.EndCall(id);
        for (int i = 0; i < c.flood; ++i) {
            const std::string ip = c.address(i % c.addresses);
            auto flood = table.Open(ip == "10.0.0.1" ? "web" : "VSMB", ip, false, ioc);
            ASSERT_TRUE(flood.handle) << c.name << ": " << i;
            table.EndCall(flood.handle->session->id());
        }
        EXPECT_EQ(table.size(), c.size) << c.name;
        EXPECT_TRUE(table.BeginCall(id).live) << c.name;
    }
}

// A booking engine that opens a session per call, with the client credential, beside a
// logged-in staff session and a web session in use, both idle: its sessions make room for
// each other, and it is never refused.
TEST(SessionTable, SessionsOpenedForOneCallGiveWayToEachOtherNotToKeptOnes) {
    boost::asio::io_context ioc;
    http::SessionManager table(40min, 20, 1'000'000, 60);
    auto staff = table.Open("VSMB", "10.0.0.1", false, ioc);
    ASSERT_TRUE(staff.handle);
    const std::string staff_id = staff.handle->session->id();
    staff.handle->session->MarkProven();
    table.EndCall(staff_id);
    auto web = table.Open("web", "10.0.0.2", true, ioc);
    ASSERT_TRUE(web.handle);
    const std::string web_id = web.handle->session->id();
    table.EndCall(web_id);
    ASSERT_TRUE(table.BeginCall(web_id).live);
    table.EndCall(web_id);

    std::string last;
    for (int i = 0; i < 10'000; ++i) {
        auto call = table.Open("web", "10.0.0.2", true, ioc);
        ASSERT_TRUE(call.handle) << i;
        ASSERT_LE(call.evicted.size(), 1u);
        last = call.handle->session->id();
        table.EndCall(last);
    }
    EXPECT_EQ(table.size(), table.max_proven());
    for (const auto& id : {staff_id, web_id, last}) EXPECT_TRUE(table.BeginCall(id).live) << id;
}

// New sessions that have proven nothing, per address and minute; proven ones are not
// counted, nor those proven by a login since.
TEST(SessionTable, UnprovenNewSessionsPerAddressAreCountedPerMinute) {
    boost::asio::io_context ioc;
    http::SessionManager table(40min, 100, 1000, 3);
    std::vector<std::shared_ptr<http::Session>> opened;
    for (int i = 0; i < 3; ++i) {
        auto o = table.Open("VSMB", "10.0.0.1", false, ioc);
        ASSERT_TRUE(o.handle);
        table.EndCall(o.handle->session->id());
        opened.push_back(o.handle->session);
    }
    const auto refused = table.Open("VSMB", "10.0.0.1", false, ioc);
    EXPECT_FALSE(refused.handle);
    EXPECT_EQ(refused.refused, SessionRefusal::kTooManyNew);
    EXPECT_TRUE(refused.evicted.empty());
    EXPECT_TRUE(table.Open("web", "10.0.0.1", true, ioc).handle);
    EXPECT_TRUE(table.Open("VSMB", "10.0.0.2", false, ioc).handle);

    ASSERT_TRUE(table.BeginCall(opened[0]->id()).live);
    opened[0]->MarkProven();
    table.EndCall(opened[0]->id());
    EXPECT_TRUE(table.Open("VSMB", "10.0.0.1", false, ioc).handle);
    EXPECT_FALSE(table.Open("VSMB", "10.0.0.1", false, ioc).handle);

    http::UnprovenSessions counts(3);
    const auto t0 = http::UnprovenSessions::Clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(counts.TakeNew("10.0.0.1", t0 + i * 10s));
    EXPECT_FALSE(counts.TakeNew("10.0.0.1", t0 + 59s));
    EXPECT_TRUE(counts.TakeNew("10.0.0.1", t0 + 60s));
    EXPECT_TRUE(counts.TakeNew("10.0.0.1", t0 + 119s));
    EXPECT_TRUE(counts.TakeNew("10.0.0.1", t0 + 119s));
    EXPECT_FALSE(counts.TakeNew("10.0.0.1", t0 + 119s));
}

// What an address opened in a window that has ended no longer counts against it, though
// nothing happened at the address since.
TEST(SessionTable, AnEndedMinuteNoLongerCountsAgainstAnAddress) {
    http::UnprovenSessions table(0);
    const auto t0 = http::UnprovenSessions::Clock::now();
    http::QueuedSession a1, a2, b1, b2;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(table.TakeNew("A", t0));
    table.Add(a1, "A", "");
    table.Add(a2, "A", "");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(table.TakeNew("B", t0 + 30s));
    table.Add(b1, "B", "");
    table.Add(b2, "B", "");
    EXPECT_EQ(table.First(t0 + 31s), a1.group);
    EXPECT_EQ(table.First(t0 + 61s), b1.group);
    EXPECT_EQ(table.size(), 4u);
}

TEST(SessionTable, AddressesThatHoldNoSessionAreForgottenInTime) {
    http::UnprovenSessions table(1);
    const auto t0 = http::UnprovenSessions::Clock::now();
    const std::size_t n = http::UnprovenSessions::kMaxIdleAddresses + 100;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string ip = "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        ASSERT_TRUE(table.TakeNew(ip, t0));
        http::QueuedSession s;
        table.Add(s, ip, "");
        table.Remove(s);
    }
    EXPECT_EQ(table.addresses(), http::UnprovenSessions::kMaxIdleAddresses);
    // The most recent are remembered: the last address has had its one.
    EXPECT_FALSE(table.TakeNew("10.1.16.99", t0 + 1s));
    EXPECT_TRUE(table.TakeNew("10.9.9.9", t0 + 60s));
    EXPECT_EQ(table.addresses(), 1u);
}

TEST(SessionTable, NewSessionsPerAddressAreCountedPerSecond) {
    http::NewSessionRate rate(3);
    const auto t0 = http::NewSessionRate::Clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.Take("10.0.0.1", t0 + i * 100ms));
    EXPECT_FALSE(rate.Take("10.0.0.1", t0 + 300ms));
    EXPECT_FALSE(rate.Take("10.0.0.1", t0 + 999ms));
    EXPECT_TRUE(rate.Take("10.0.0.2", t0 + 999ms));
    // The window runs from the address's first session in it.
    EXPECT_TRUE(rate.Take("10.0.0.1", t0 + 1000ms));
    EXPECT_TRUE(rate.Take("10.0.0.1", t0 + 1500ms));
    EXPECT_TRUE(rate.Take("10.0.0.1", t0 + 1999ms));
    EXPECT_FALSE(rate.Take("10.0.0.1", t0 + 1999ms));
}

TEST(SessionTable, TheRateTableStaysBoundedAndForgetsEndedWindows) {
    http::NewSessionRate rate(1);
    const auto t0 = http::NewSessionRate::Clock::now();
    const std::size_t n = http::NewSessionRate::kMaxAddresses;
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(
            rate.Take("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), t0));
    EXPECT_EQ(rate.addresses(), n);
    EXPECT_FALSE(rate.Take("10.1.0.0", t0));
    // One address more goes uncounted rather than refused.
    EXPECT_TRUE(rate.Take("10.9.9.9", t0));
    EXPECT_TRUE(rate.Take("10.9.9.9", t0));
    EXPECT_EQ(rate.addresses(), n);

    EXPECT_TRUE(rate.Take("10.9.9.9", t0 + 1s));
    EXPECT_EQ(rate.addresses(), 1u);
    EXPECT_FALSE(rate.Take("10.9.9.9", t0 + 1s));
}

// Every session of one address used once runs a long call (the one that opened it) when
// newcomers from other addresses meet the full part of sessions used once: each call
// answers whole, and its session ends after it (its next call gets 403) unless the call
// logged its user in; the newcomers come in meanwhile, and the idle sessions of other
// addresses stay.
TEST(BusySessions, ARunningCallAnswersWholeAndItsSessionEndsAfterIt) {
    TestServer server([](http::ServerSettings& s) {
        s.max_sessions = 5;
        s.max_used_once_sessions = 5;
        s.threads = 8;
    });
    auto call = [&](const std::string& method, const std::string& from,
                    const std::string& session = "") {
        HttpsRequest r{.url = server.Url("TVivizodOvo/" + method + "/"),
                       .user = "VSMB",
                       .local_address = from};
        if (!session.empty()) r.headers.push_back("Pragma: dssession=" + session);
        return HttpsCall(r);
    };
    const std::string device = SessionOf(call("Nada", "127.0.0.2"));
    const std::string other = SessionOf(call("Nada", "127.0.0.7"));

    ResetBusy();
    std::vector<HttpsResponse> answers(3);
    {
        std::vector<std::jthread> calls;
        for (int i = 0; i < 3; ++i) {
            calls.emplace_back([&, i] {
                answers[i] = call(i == 1 ? "AcreditarTras/3000" : "Ocupar/3000", "127.0.0.1");
            });
        }
        ASSERT_TRUE(EsperarA([] { return MostBusy() == 3; }, 10s));
        ASSERT_EQ(server.server().session_count(), 5u);
        for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
            const auto r = call("Nada", from);
            EXPECT_EQ(r.status, 200) << from << ": " << r.body;
        }
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(answers[i].body, R"({"result":[3000]})") << i << ": " << answers[i].error;
    for (int i : {0, 2})
        EXPECT_EQ(call("Nada", "127.0.0.1", SessionOf(answers[i])).status, 403) << i;
    for (const auto& [id, from] : std::initializer_list<std::pair<std::string, const char*>>{
             {SessionOf(answers[1]), "127.0.0.1"}, {device, "127.0.0.2"}, {other, "127.0.0.7"}}) {
        const auto r = call("Nada", from, id);
        EXPECT_EQ(r.status, 200) << from;
        EXPECT_EQ(SessionOf(r), id) << from;
    }
}

// What the client gets for a refused session, and what the hook hears of it. The user
// "probado" stands for a request with the client credential.
std::unique_ptr<TestServer> ServerRefusing(std::size_t max_new_per_second, EventLog& refusals) {
    return std::make_unique<TestServer>(
        [=](http::ServerSettings& s) {
            s.max_sessions = 3;
            s.max_new_sessions_per_second = max_new_per_second;
        },
        [&refusals](http::ServerHooks& h) {
            h.admit = [](std::string_view authorization, const std::string&, std::string_view) {
                return authorization == "Basic cHJvYmFkbzo=" ? http::Admission::kProven
                                                             : http::Admission::kAdmitted;
            };
            h.on_session_refused = [&refusals](const std::string& ip, SessionRefusal why) {
                EXPECT_EQ(why, SessionRefusal::kTooManyNew);
                refusals.Add(ip + ":rate");
            };
        });
}

void ExpectRefused(const HttpsResponse& r, long status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.body, R"({"error":")" + error + R"("})");
    EXPECT_FALSE(r.headers.contains("pragma"));
}

// A table full of proven sessions still takes newcomers that proved nothing (the staff
// app before its login), ending none; a newcomer with the credential takes the place of
// the longest idle proven one.
TEST(RefusedSessions, ATableFullOfProvenSessionsRefusesNoNewcomer) {
    EventLog refusals;
    auto server = ServerRefusing(1000, refusals);
    const auto a = SessionOf(server->Get("TVivizodOvo/Nada/", "", "probado"));
    const auto b = SessionOf(server->Get("TVivizodOvo/Nada/"));
    const auto c = SessionOf(server->Get("TVivizodOvo/Nada/"));
    ASSERT_EQ(server->Get("TVivizodOvo/Acreditar/", b).status, 200);
    ASSERT_EQ(server->Get("TVivizodOvo/Acreditar/", c).status, 200);

    for (int i = 0; i < 5; ++i) EXPECT_EQ(server->Get("TVivizodOvo/Nada/").status, 200) << i;
    EXPECT_TRUE(refusals.Events().empty());
    for (const auto& id : {a, b, c}) EXPECT_EQ(server->Get("TVivizodOvo/Nada/", id).status, 200);

    EXPECT_EQ(server->Get("TVivizodOvo/Nada/", "", "probado").status, 200);
    EXPECT_TRUE(server->log().WaitFor("disconnect:" + a));
}

TEST(RefusedSessions, AnAddressOverItsRateGets429AndItsSessionGoesOn) {
    EventLog refusals;
    auto server = ServerRefusing(1, refusals);
    // One new session a second: of two in a row, the second is refused (unless the
    // machine took a second over the first).
    std::string kept;
    HttpsResponse refused;
    for (int i = 0; i < 20 && refused.status == 0; ++i) {
        auto r = server->Get("TVivizodOvo/Nada/");
        if (r.status == 429)
            refused = r;
        else if (kept.empty())
            kept = SessionOf(r);
    }
    ASSERT_FALSE(kept.empty());
    ExpectRefused(refused, 429, "Too many new sessions from this address");
    EXPECT_TRUE(refusals.Contains("127.0.0.1:rate"));
    EXPECT_EQ(server->Get("TVivizodOvo/Nada/", kept).status, 200);
}

// Sessions that prove nothing are limited per minute only where a session can prove
// itself: without an admission hook every session proves nothing, a booking engine's too.
TEST(RefusedSessions, UnprovenSessionsAreLimitedPerMinuteOnlyWhereACredentialIsAsked) {
    for (const bool credential : {false, true}) {
        TestServer server(
            [](http::ServerSettings& s) { s.max_unproven_sessions_per_minute = 2; },
            [credential](http::ServerHooks& h) {
                if (!credential) return;
                h.admit = [](std::string_view authorization, const std::string&, std::string_view) {
                    return authorization == "Basic cHJvYmFkbzo=" ? http::Admission::kProven
                                                                 : http::Admission::kAdmitted;
                };
            });
        std::vector<long> statuses;
        for (int i = 0; i < 4; ++i) statuses.push_back(server.Get("TVivizodOvo/Nada/").status);
        const std::vector<long> expected = credential ? std::vector<long>{200, 200, 429, 429}
                                                      : std::vector<long>{200, 200, 200, 200};
        EXPECT_EQ(statuses, expected) << credential;
        EXPECT_EQ(server.Get("TVivizodOvo/Nada/", "", "probado").status, 200) << credential;
    }
}

}  // namespace
}  // namespace vivi::test
