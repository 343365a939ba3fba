// Which session a full table gives up to a newcomer, and how many one address may open.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "core/http/session_manager.h"
#include "core/http/session_rate.h"
#include "test_server.h"

namespace vivi::test {
namespace {

using namespace std::chrono_literals;
using http::SessionRefusal;

struct Caso {
    const char* name;
    // The sessions, longest idle first: 'u' proved nothing, 'p' opened with the client
    // credential, 'l' proved by a login after it opened.
    std::string table;
    bool newcomer_proven;
    int evicted;  // index in `table`; -1: none
    bool refused;
};

// A table of 10 keeps a reserve of one for sessions that have proven nothing.
TEST(SessionTable, AFullTableGivesUpWhatProvedNothingFirst) {
    for (const Caso& c : std::initializer_list<Caso>{
             {"all unproven: the longest idle", "uuuuuuuuuu", false, 0, false},
             {"an older proven one is kept", "puuuuuuuuu", false, 1, false},
             {"an older login is kept", "luuuuuuuuu", false, 1, false},
             {"a proven newcomer also takes an unproven one", "ppppppppuu", true, 8, false},
             {"a proven newcomer at the reserve takes a proven one", "pppppppppu", true, 0, false},
             {"the reserve holds the unproven newcomer", "pppppppppu", false, 9, false},
             {"all proven: an unproven newcomer is refused", "pppppppppl", false, -1, true},
             {"all proven: a proven newcomer takes the longest idle", "pppppppppl", true, 0, false},
             {"below the reserve nothing goes", "ppppp", false, -1, false},
             {"proven ones stop at the reserve even with room", "ppppppppp", true, 0, false},
             {"which leaves room for the unproven", "ppppppppp", false, -1, false},
         }) {
        boost::asio::io_context ioc;
        http::SessionManager table(40min, 10, 1000);
        std::vector<std::shared_ptr<http::Session>> sessions;
        for (char k : std::string(c.table)) {
            auto opened = table.Open("u", "10.0.0.1", k == 'p', ioc);
            ASSERT_TRUE(opened.handle) << c.name;
            if (k == 'l') opened.handle->session->MarkProven();
            table.EndCall(opened.handle->session->id());
            sessions.push_back(opened.handle->session);
        }
        auto newcomer = table.Open("n", "10.0.0.2", c.newcomer_proven, ioc);
        EXPECT_EQ(newcomer.handle.has_value(), !c.refused) << c.name;
        if (c.refused) EXPECT_EQ(newcomer.refused, SessionRefusal::kTableFull) << c.name;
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
                refusals.Add(ip + ":" + (why == SessionRefusal::kTooManyNew ? "rate" : "full"));
            };
        });
}

void ExpectRefused(const HttpsResponse& r, long status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.body, R"({"error":")" + error + R"("})");
    EXPECT_FALSE(r.headers.contains("pragma"));
}

TEST(RefusedSessions, AFullTableOfProvenSessionsRefusesWhatProvedNothing) {
    EventLog refusals;
    auto server = ServerRefusing(1000, refusals);
    const auto a = SessionOf(server->Get("TVivizodOvo/Nada/", "", "probado"));
    const auto b = SessionOf(server->Get("TVivizodOvo/Nada/"));
    const auto c = SessionOf(server->Get("TVivizodOvo/Nada/"));
    ASSERT_EQ(server->Get("TVivizodOvo/Acreditar/", b).status, 200);
    ASSERT_EQ(server->Get("TVivizodOvo/Acreditar/", c).status, 200);

    ExpectRefused(server->Get("TVivizodOvo/Nada/"), 503, "Too many sessions");
    EXPECT_EQ(refusals.Events(), std::vector<std::string>{"127.0.0.1:full"});
    for (const auto& id : {a, b, c}) EXPECT_EQ(server->Get("TVivizodOvo/Nada/", id).status, 200);

    // A newcomer with the credential takes the place of the longest idle one.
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

}  // namespace
}  // namespace vivi::test
