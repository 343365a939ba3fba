// The server's admission hook: a refused request opens no session and runs nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "test_server.h"

namespace vivi::test {
namespace {

// Admits a request whose Basic password is "pase"; records every question it was asked
// as "admit:<method>:<client ip>:<admitted>".
class Portero {
  public:
    // With `throws` set, the hook throws before it compares or logs anything, so a request under a
    // throwing hook leaves no "admit:" event.
    explicit Portero(EventLog& log, bool throws = false) : log_(log), throws_(throws) {}
    void Install(http::ServerHooks& hooks) {
        hooks.realm = "Prueba";
        // The hook captures `this`, so it needs this Portero alive for as long as the server may
        // call it.
        hooks.admit = [this](std::string_view authorization, const std::string& ip,
                             std::string_view method) {
            if (throws_) throw std::runtime_error("no se puede decidir");
            // "Basic " + base64("web:pase")
            const bool ok = authorization == "Basic d2ViOnBhc2U=";
            // The event is logged before the decision is returned, so tests can check which method
            // and client address the hook was asked about, with 1 for admitted and 0 for refused.
            log_.Add("admit:" + std::string(method) + ":" + ip + ":" + (ok ? "1" : "0"));
            return ok ? http::Admission::kAdmitted : http::Admission::kRefused;
        };
    }

  private:
    EventLog& log_;
    bool throws_;
};

struct ServidorConPortero {
    ServidorConPortero(bool throws = false)
        : server(nullptr, [this, throws](http::ServerHooks& h) {
              // The Portero is built on the server's own log, so its "admit:" events sit in the
              // same log as the commit, rollback and connect events that Ran searches.
              portero.emplace(server.log(), throws);
              portero->Install(h);
          }) {}
    HttpsResponse Call(const std::string& verb, const std::string& path,
                       const std::string& password, const std::string& session = "") const {
        HttpsRequest r;
        r.method = verb;
        r.url = server.Url(path);
        // An empty password sends no user or password at all, which gives the hook an empty
        // authorization.
        if (!password.empty()) {
            r.user = "web";
            r.password = password;
        }
        if (!session.empty()) r.headers.push_back("Pragma: dssession=" + session);
        return HttpsCall(r);
    }
    // Any "connect:" event counts as having run, whatever the method, so the check also fails when
    // a session was opened.
    bool Ran(const std::string& method) {
        const auto e = server.log().Events();
        return std::any_of(e.begin(), e.end(), [&](const std::string& ev) {
            return ev == "commit:" + method || ev == "rollback:" + method ||
                   ev.starts_with("connect:");
        });
    }

    // This member is declared before `server`, so it is destroyed after it, and the hook's
    // captured pointer outlives the server.
    std::optional<Portero> portero;
    TestServer server;
};

void ExpectRefused(const HttpsResponse& r, const std::string& what) {
    EXPECT_EQ(r.status, 401) << what << ": " << r.body;
    ASSERT_TRUE(r.headers.contains("www-authenticate")) << what;
    EXPECT_EQ(r.headers.at("www-authenticate"), "Basic realm=\"Prueba\"") << what;
    EXPECT_FALSE(r.headers.contains("pragma")) << what;
    EXPECT_EQ(r.body, R"({"error":"Unauthorized"})") << what;
}

TEST(Admission, RefusedRequestsGet401AndOpenNoSessionAndRunNothing) {
    ServidorConPortero s;
    struct Caso {
        const char* verb;
        const char* path;
        const char* password;
        // A POST is asked as "update" plus the name, and an unknown method is still asked about,
        // so the hook is consulted before the method is looked up.
        const char* method;  // as the hook is asked
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"GET", "TVivizodOvo/Siguiente/", "", "Siguiente"},
             {"GET", "TVivizodOvo/Siguiente/", "mala", "Siguiente"},
             {"GET", "TVivizodOvo/Siguiente/", "pas", "Siguiente"},
             {"POST", "TVivizodOvo/Guardar/k/v/", "", "updateGuardar"},
             {"GET", "TVivizodOvo/NoExiste/", "", "NoExiste"},
         }) {
        const std::string what = std::string(c.verb) + " " + c.path + " '" + c.password + "'";
        ExpectRefused(s.Call(c.verb, c.path, c.password), what);
        EXPECT_TRUE(s.server.log().Contains(std::string("admit:") + c.method + ":127.0.0.1:0"))
            << what;
    }
    EXPECT_EQ(s.server.server().session_count(), 0u);
    EXPECT_FALSE(s.Ran("Siguiente"));
    EXPECT_FALSE(s.Ran("updateGuardar"));

    // The same server admits the right password. [1] is the first Siguiente of the new session,
    // which is then the only session.
    const auto ok = s.Call("GET", "TVivizodOvo/Siguiente/", "pase");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"result":[1]})");
    EXPECT_FALSE(SessionOf(ok).empty());
    EXPECT_FALSE(ok.headers.contains("www-authenticate"));
    EXPECT_EQ(s.server.server().session_count(), 1u);
}

// A live session id does not stand in for the password: a refused call of that session
// neither runs nor ends it, and the session's close is refused too.
TEST(Admission, ARefusedCallOfALiveSessionLeavesItAsItWas) {
    ServidorConPortero s;
    const std::string id = SessionOf(s.Call("GET", "TVivizodOvo/Siguiente/", "pase"));
    ASSERT_FALSE(id.empty());

    ExpectRefused(s.Call("GET", "TVivizodOvo/Siguiente/", "", id), "call");
    ExpectRefused(s.Call("GET", "CloseSession/", "", id), "close");
    // The close request reaches the hook with an empty method name.
    EXPECT_TRUE(s.server.log().Contains("admit::127.0.0.1:0"));
    EXPECT_FALSE(s.server.log().Contains("disconnect:" + id));

    // The next admitted call of the session answers [2], so the refused call did not run
    // Siguiente.
    const auto next = s.Call("GET", "TVivizodOvo/Siguiente/", "pase", id);
    EXPECT_EQ(next.body, R"({"result":[2]})");
    EXPECT_EQ(SessionOf(next), id);
    EXPECT_EQ(s.Call("GET", "CloseSession/", "pase", id).status, 200);
    EXPECT_TRUE(s.server.log().WaitFor("disconnect:" + id));
}

TEST(Admission, AHookThatThrowsLetsNothingThrough) {
    // Even the correct password is refused when the hook throws, and no session is opened.
    ServidorConPortero s(true);
    ExpectRefused(s.Call("GET", "TVivizodOvo/Siguiente/", "pase"), "throwing hook");
    EXPECT_EQ(s.server.server().session_count(), 0u);
}

TEST(Admission, WithoutAHookEveryRequestGoesOnAsBefore) {
    // This server is built with no hook setup, so no admission check runs.
    TestServer s;
    const auto r = s.Get("TVivizodOvo/Siguiente/");
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.headers.contains("www-authenticate"));
}

}  // namespace
}  // namespace vivi::test
