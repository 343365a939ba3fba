/*
 * These tests drive one shared test server through its service paths. They check how a path, a
 * verb and a body become typed arguments, and the exact JSON of each result and error. They also
 * check that bad arguments, deep nesting, NUL characters, oversized or malformed requests and
 * unknown paths are refused before any method runs. Whether a method ran is judged from the
 * server's event log: a run leaves a commit or rollback event. The log is shared by every test in
 * the suite, so each test compares counts taken before and after its own calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "support/conexion_cruda.h"
#include "test_server.h"

namespace vivi::test {
namespace {

class ProtocolTest : public testing::Test {
  protected:
    // The server is made once for the whole suite, so the log keeps every earlier test's events
    // and no test may expect it to start empty.
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() {
        // Deleting the server stops it; resetting the pointer keeps anything run after the suite
        // from reaching a freed server.
        delete server_;
        server_ = nullptr;
    }
    static TestServer* server_;
};
TestServer* ProtocolTest::server_ = nullptr;

TEST_F(ProtocolTest, ResultCarriesSessionHeader) {
    auto r = server_->Get("TVivizodOvo/Echo/hola/");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"result":["hola"]})");
    ASSERT_TRUE(r.headers.count("pragma"));
    // The header must end with the expiry field exactly as shown, and SessionOf must still find a
    // session id in the part before it.
    EXPECT_TRUE(r.headers["pragma"].ends_with(",dssessionexpires=2400000")) << r.headers["pragma"];
    EXPECT_FALSE(SessionOf(r).empty());
}

// One request and what it must get. A 200 reply is compared whole; any other reply only by its
// start, so an error text's tail may vary.
struct CallCase {
    std::string verb;
    std::string path;
    std::string body;
    long status;
    std::string reply;  // the whole body, or for errors the start of its text
};

TEST_F(ProtocolTest, ArgumentsAndVerbs) {
    const std::vector<CallCase> cases = {
        {"GET", "TVivizodOvo/Sumar/2/3/", "", 200, R"({"result":[5]})"},
        {"GET", "TVivizodOvo/Sumar/-2/+3/", "", 200, R"({"result":[1]})"},
        {"GET", "TVivizodOvo/Sumar/2/x/", "", 500, R"({"error":"'x' is not a valid integer)"},
        {"GET", "TVivizodOvo/Sumar/2//", "", 500, R"({"error":"'' is not a valid integer)"},
        {"GET", "TVivizodOvo/Sumar/2/3.5/", "", 500, R"({"error":"'3.5' is not)"},
        {"GET", "TVivizodOvo/Sumar/2147483648/1/", "", 500, R"({"error":"'2147483648' is not)"},
        {"GET", "TVivizodOvo/Grande/9000000000/", "", 200, R"({"result":[9000000000]})"},
        {"GET", "TVivizodOvo/Doble/1,25/", "", 200, R"({"result":[2.5]})"},
        {"GET", "TVivizodOvo/Doble/1.25/", "", 200, R"({"result":[2.5]})"},
        {"GET", "TVivizodOvo/Doble/1.2.5/", "", 500, R"({"error":"'1.2.5' is not)"},
        {"GET", "TVivizodOvo/Doble/nan/", "", 500, R"({"error":"'nan' is not)"},
        {"GET", "TVivizodOvo/Negar/true/", "", 200, R"({"result":[false]})"},
        {"GET", "TVivizodOvo/Negar/false/", "", 200, R"({"result":[true]})"},
        {"GET", "TVivizodOvo/Negar/si/", "", 500, R"({"error":"'si' is not a valid boolean)"},
        {"GET", "TVivizodOvo/Fecha/2024-02-29/", "", 200,
         R"({"result":["2024-02-29 00:00:00.000"]})"},
        {"GET", "TVivizodOvo/Fecha/2024-02-29%2013:45:10.250/", "", 200,
         R"({"result":["2024-02-29 13:45:10.250"]})"},
        {"GET", "TVivizodOvo/Fecha/2024-02-29T13:45:10/", "", 200,
         R"({"result":["2024-02-29 13:45:10.000"]})"},
        {"GET", "TVivizodOvo/Fecha/2023-02-29/", "", 500, R"({"error":"'2023-02-29' is not)"},
        {"POST", "TVivizodOvo/%22Fecha%22/", "45351.5", 200,
         R"({"result":["2024-02-29 12:00:00.000"]})"},
        {"POST", "TVivizodOvo/%22Fecha%22/", "2958466", 500,
         R"({"error":"'2958466' is not a valid date and time)"},
        {"POST", "TVivizodOvo/%22Fecha%22/", "1e300", 500,
         R"({"error":"'1e+300' is not a valid date and time)"},
        {"GET", "TVivizodOvo/Echo/a%2Fb%20c%C3%B1%22/", "", 200, R"({"result":["a/b cñ\""]})"},
        {"GET", "TVivizodOvo/Echo//", "", 200, R"({"result":[""]})"},
        {"GET", "TVivizodOvo/Echo/x/?filtro=1&y=2", "", 200, R"({"result":["x"]})"},
        {"GET", "TVivizodOvo/Echo/x", "", 200, R"({"result":["x"]})"},
        {"GET", "tvivizodovo/echo/x/", "", 200, R"({"result":["x"]})"},
        {"GET", "TVivizodOvo/Echo/a/b/", "", 500, R"({"error":"Too many)"},
        {"GET", "TVivizodOvo/Echo/", "", 500, R"({"error":"Missing)"},
        {"GET", "TVivizodOvo/Duplicar/4/ab/", "", 200, R"({"result":[8,"ab!"]})"},
        {"GET", "TVivizodOvo/Contar/3/5/", "", 200, R"({"result":[6,30]})"},
        {"GET", "TVivizodOvo/Nada/", "", 200, R"({"result":[]})"},
        {"GET", "TVivizodOvo/Objeto/", "", 200, R"({"result":[{"b":1,"a":"x"}]})"},
        {"POST", "TVivizodOvo/Guardar/abc/", R"({"k":1})", 200, R"({"result":["abc|{\"k\":1}"]})"},
        {"POST", "TVivizodOvo/Guardar/", R"({"_parameters":["abc",{"k":[1,2]}]})", 200,
         R"({"result":["abc|{\"k\":[1,2]}"]})"},
        {"POST", "TVivizodOvo/Guardar/", R"({"_parameters":["abc"]})", 500,
         R"({"error":"Wrong number)"},
        {"POST", "TVivizodOvo/Uno/", R"({"z":2,"a":1})", 200,
         R"({"result":["update:{\"z\":2,\"a\":1}"]})"},
        {"POST", "TVivizodOvo/Uno/", "texto suelto", 200, R"({"result":["update:texto suelto"]})"},
        {"PUT", "TVivizodOvo/Uno/", R"("cadena")", 200, R"({"result":["accept:cadena"]})"},
        {"DELETE", "TVivizodOvo/Borrar/7/", "", 200, R"({"result":["cancelBorrar7"]})"},
        {"DELETE", "TVivizodOvo/%22Borrar%22/7/", "", 200, R"({"result":["Borrar7"]})"},
        {"POST", "TVivizodOvo/%22Borrar%22/", "8", 200, R"({"result":["Borrar8"]})"},
        {"GET", "TVivizodOvo/NoExiste/", "", 404, R"({"error":")"},
        {"GET", "TOtra/Echo/x/", "", 404, R"({"error":")"},
        {"GET", "TVivizodOvo/Uno/x/", "", 404, R"({"error":")"},
    };
    // Every error body must also end in "\"}", so a reply cut short after its known start still
    // fails.
    for (const auto& c : cases) {
        // All cases share one test, so the trace names the case behind any failure.
        SCOPED_TRACE(c.verb + " " + c.path + " " + c.body);
        auto r = server_->Call(c.verb, c.path, c.body);
        // A transport error means there is no response, and the later checks would only add noise,
        // so the case stops here.
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.reply);
        } else {
            EXPECT_TRUE(r.body.starts_with(c.reply)) << r.body;
            EXPECT_TRUE(r.body.ends_with("\"}")) << r.body;
        }
    }
}

// A method that runs leaves a commit event. Showing that first makes it meaningful when Contar
// later leaves no commit or rollback at all.
TEST_F(ProtocolTest, BadArgumentStopsTheCallBeforeTheMethod) {
    auto r = server_->Get("TVivizodOvo/Servicio/");
    EXPECT_EQ(r.body, R"({"result":["servicio:Servicio"]})");
    EXPECT_TRUE(server_->log().Contains("commit:Servicio"));

    // Both outcomes are counted, so a run that failed and rolled back would still show as a run.
    auto runs = [] {
        auto events = server_->log().Events();
        return std::count(events.begin(), events.end(), "commit:Contar") +
               std::count(events.begin(), events.end(), "rollback:Contar");
    };
    // The shared log may already hold Contar runs from other tests, so only the difference is
    // checked.
    const auto before = runs();
    r = server_->Get("TVivizodOvo/Contar/1/uno/");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(runs(), before);
    // The method never ran, yet the failure text still reaches the error hook in full.
    EXPECT_TRUE(server_->log().Contains("error:'uno' is not a valid integer value"));
}

// For example, Nested(3) is "[[[]]]": one chain of arrays whose depth equals the argument.
std::string Nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every character that is not '[' becomes %5D, so this is only meant for strings of brackets.
std::string Encoded(const std::string& brackets) {
    std::string out;
    for (char c : brackets) out += c == '[' ? "%5B" : "%5D";
    return out;
}

// Values nested deeper than any record are refused before they are built, whatever the
// parameter's type; the service lives on. Nesting up to the limit still arrives whole.
TEST_F(ProtocolTest, DeeplyNestedArgumentsAreRefusedAndTheServiceAnswersOn) {
    // At 200000 levels the body is 400000 bytes, far past the limit. It must be refused without
    // the nested value ever being built.
    const std::string deep = Nested(200000);
    // Worked numbers for the limit. As a whole body, Nested(64) passes and Nested(65) fails.
    // Inside {"_parameters":[...]} the object and the array add two levels, so Nested(62) passes
    // (64 in all) and Nested(63) fails (65 in all).
    const std::vector<CallCase> cases = {
        {"POST", "TVivizodOvo/%22Echo%22/", deep, 500, R"({"error":"Parameters nested too)"},
        {"POST", "TVivizodOvo/%22Borrar%22/", deep, 500, R"({"error":"Parameters nested too)"},
        {"POST", "TVivizodOvo/Guardar/abc/", deep, 500, R"({"error":"Parameters nested too)"},
        {"POST", "TVivizodOvo/Guardar/", R"({"_parameters":["abc",)" + deep + "]}", 500,
         R"({"error":"Parameters nested too)"},
        // The limit counts every level of the body, the envelope's two included.
        {"POST", "TVivizodOvo/Guardar/", R"({"_parameters":["abc",)" + Nested(63) + "]}", 500,
         R"({"error":"Parameters nested too)"},
        {"POST", "TVivizodOvo/Guardar/", R"({"_parameters":["abc",)" + Nested(62) + "]}", 200,
         R"({"result":["abc|)" + Nested(62) + R"("]})"},
        {"POST", "TVivizodOvo/Guardar/abc/", Nested(65), 500, R"({"error":"Parameters nested too)"},
        {"POST", "TVivizodOvo/Guardar/abc/", Nested(64), 200,
         R"({"result":["abc|)" + Nested(64) + R"("]})"},
        // A JSON text in a path segment is held to the same limit.
        {"POST", "TVivizodOvo/Guardar/abc/" + Encoded(Nested(65)) + "/", "", 500,
         R"({"error":"')" + std::string(64, '[') + R"(...' is not a valid JSON value"})"},
        // A body is read only for the arguments that the path left out.
        {"POST", "TVivizodOvo/%22Borrar%22/7/", deep, 200, R"({"result":["Borrar7"]})"},
        // Brackets inside strings are text, not nesting.
        {"POST", "TVivizodOvo/%22Echo%22/", "\"" + std::string(100, '[') + "\"", 200,
         R"({"result":[")" + std::string(100, '[') + R"("]})"},
    };
    for (const auto& c : cases) {
        // The trace keeps only the first 80 bytes of the body, since the deep bodies run to
        // hundreds of thousands of bytes.
        SCOPED_TRACE(c.verb + " " + c.path + " " + c.body.substr(0, 80));
        auto r = server_->Call(c.verb, c.path, c.body);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.reply);
        } else {
            EXPECT_TRUE(r.body.starts_with(c.reply)) << r.body.substr(0, 200);
        }
    }
    // Answering after the deep bodies shows the server was not brought down by them.
    EXPECT_EQ(server_->Get("TVivizodOvo/Echo/vivo/").body, R"({"result":["vivo"]})");
}

// A bad value's failure text shows only its start, cut between whole characters.
TEST_F(ProtocolTest, BadArgumentTextShowsOnlyTheStartOfTheValue) {
    // a63 plus one ñ (two UTF-8 bytes) or one € (three bytes) is already past 64 bytes. The shown
    // start must still end with the whole character, never part of one.
    const std::string a63(63, 'a');
    const struct {
        std::string value;
        std::string shown;
    } cases[] = {
        {std::string(64, 'x'), std::string(64, 'x')},
        {std::string(1000000, 'x'), std::string(64, 'x') + "..."},
        {a63 + "ññ", a63 + "ñ..."},
        {a63 + "€€", a63 + "€..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Borrar takes an integer, so each of these values fails to parse and reaches the failure
        // text.
        auto r = server_->Call("POST", "TVivizodOvo/%22Borrar%22/", c.value);
        EXPECT_EQ(r.status, 500);
        // The body is compared whole, which checks both where the text is cut and the "..."
        // marker. The marker is absent when the value is exactly 64 characters.
        EXPECT_EQ(r.body, R"({"error":"')" + c.shown + R"(' is not a valid integer value"})");
    }
}

// A NUL would cut a text wherever it is read as a C string: a text argument, or a string
// of a JSON argument, holding one is refused before the method runs, and the failure text
// shows it escaped instead of ending there.
TEST_F(ProtocolTest, NulInATextArgumentIsRefusedAndShownEscaped) {
    const std::vector<CallCase> cases = {
        {"GET", "TVivizodOvo/Echo/Ana%00Ruiz/", "", 500,
         R"({"error":"'Ana\\0Ruiz' is not a valid text value"})"},
        {"GET", "TVivizodOvo/Echo/%00/", "", 500, R"({"error":"'\\0' is not a valid text value"})"},
        {"POST", "TVivizodOvo/%22Echo%22/", R"("Ana\u0000Ruiz")", 500,
         R"({"error":"'\"Ana\\u0000Ruiz\"' is not a valid text value"})"},
        {"POST", "TVivizodOvo/Guardar/", R"({"_parameters":["a\u0000b",{"k":1}]})", 500,
         R"({"error":"'\"a\\u0000b\"' is not a valid text value"})"},
        // Anywhere in a JSON argument, keys included.
        {"POST", "TVivizodOvo/Guardar/abc/", R"({"k":["x",{"t":"Ana\u0000Ruiz"}]})", 500,
         R"({"error":"'{\"k\":[\"x\",{\"t\":\"Ana\\u0000Ruiz\"}]}' is not a valid JSON value"})"},
        {"POST", "TVivizodOvo/Guardar/abc/", R"({"k\u0000":1})", 500,
         R"({"error":"'{\"k\\u0000\":1}' is not a valid JSON value"})"},
        {"POST", "TVivizodOvo/Guardar/abc/%7B%22k%22%3A%22a%00b%22%7D/", "", 500,
         R"({"error":"'{\"k\":\"a\\0b\"}' is not a valid JSON value"})"},
        // Any other parameter refuses it already; its text now shows it too.
        {"GET", "TVivizodOvo/Sumar/1%002/3/", "", 500,
         R"({"error":"'1\\02' is not a valid integer value"})"},
        // Escaped in the JSON text, it is no NUL: "\u0000" arrives as written.
        {"POST", "TVivizodOvo/%22Echo%22/", R"("a\\u0000b")", 200, R"({"result":["a\\u0000b"]})"},
    };
    // Commits and rollbacks of any method are counted, so a refused case that ran anything at all
    // would change the count.
    auto runs = [] {
        auto events = server_->log().Events();
        return std::count_if(events.begin(), events.end(), [](const std::string& e) {
            return e.starts_with("commit:") || e.starts_with("rollback:");
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb + " " + c.path + " " + c.body);
        const auto before = runs();
        auto r = server_->Call(c.verb, c.path, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.reply);
        // Only refused cases are checked: the last case is accepted and its Echo run adds one
        // event.
        if (c.status != 200) EXPECT_EQ(runs(), before);
    }
    // The logged text is the unescaped form, with one backslash before 0. The reply's doubled
    // backslash is only its JSON escaping.
    EXPECT_TRUE(server_->log().Contains(R"(error:'Ana\0Ruiz' is not a valid text value)"));
}

// A body beyond the limit is answered 413 without reaching the method; one within it
// arrives whole.
TEST_F(ProtocolTest, BodyBeyondTheLimitIs413AndRunsNothing) {
    // Only Borrar's runs are counted, and against the earlier count, because other tests also run
    // Borrar on the shared server.
    auto runs = [] {
        auto events = server_->log().Events();
        return std::count(events.begin(), events.end(), "commit:Borrar") +
               std::count(events.begin(), events.end(), "rollback:Borrar");
    };
    const auto before = runs();
    // Worked numbers: "7" plus `limit` spaces is limit+1 bytes, one over, and is refused. "7" plus
    // limit-1 spaces is exactly `limit` bytes and is accepted, so a body of exactly the limit is
    // allowed.
    const std::size_t limit = 2 * 1024 * 1024;
    auto r = server_->Call("POST", "TVivizodOvo/%22Borrar%22/", "7" + std::string(limit, ' '));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, R"({"error":"Request body too large"})");
    // The refusal carries no session, because the request never got as far as a session.
    EXPECT_EQ(SessionOf(r), "");
    EXPECT_EQ(runs(), before);

    r = server_->Call("POST", "TVivizodOvo/%22Borrar%22/", "7" + std::string(limit - 1, ' '));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"result":["Borrar7"]})");
    // The trailing spaces are JSON whitespace, so the body reads as 7 and Borrar runs exactly
    // once.
    EXPECT_EQ(runs(), before + 1);
}

// A request refused for its size or form gets its status before the connection closes,
// also from a client that goes on sending all of it before reading (as one that does not
// wait for "100 Continue" does): its writes go through and it reads the refusal, not a
// reset, and nothing runs.
TEST_F(ProtocolTest, RefusedRequestsGetTheirStatusNotAReset) {
    // These requests are written raw, byte by byte, so malformed framing and a body that keeps
    // arriving after the refusal can both be sent.
    const std::string path = "/cloud/service/TVivizodOvo/%22Borrar%22/";
    const std::size_t limit = 2 * 1024 * 1024;
    auto post = [&](const std::string& headers, const std::string& body) {
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n" + body;
    };
    // chunk(n) frames n spaces as one chunk under a hex size line; for example, chunk(255) starts
    // "ff\r\n". In the chunked case the two chunks total limit/2 + limit/2 + 1 = limit + 1. Each
    // chunk alone is within the limit, so the body is only over it once the chunks are added up.
    auto chunk = [](std::size_t n) {
        // 32 bytes hold any size_t written in hex, plus the CRLF and the terminating NUL.
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        return size + std::string(n, ' ') + "\r\n";
    };
    struct Case {
        std::string what;
        std::string request;
        std::string status_line;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"body one byte over the limit",
         post("Content-Length: " + std::to_string(limit + 1) + "\r\n", std::string(limit + 1, '7')),
         "HTTP/1.1 413 ", R"({"error":"Request body too large"})"},
        {"chunked body over the limit",
         post("Transfer-Encoding: chunked\r\n",
              chunk(limit / 2) + chunk(limit / 2 + 1) + "0\r\n\r\n"),
         "HTTP/1.1 413 ", R"({"error":"Request body too large"})"},
        {"headers beyond 8 KB",
         "GET " + path + " HTTP/1.1\r\nHost: x\r\nX-Relleno: " + std::string(9000, 'a') +
             "\r\n\r\n",
         "HTTP/1.1 431 ", R"({"error":"Request header fields too large"})"},
        {"length not a number", post("Content-Length: siete\r\n", "7"), "HTTP/1.1 400 ",
         R"({"error":"Bad request"})"},
        {"two lengths", post("Content-Length: 1\r\nContent-Length: 2\r\n", "7"), "HTTP/1.1 400 ",
         R"({"error":"Bad request"})"},
        {"bad chunk", post("Transfer-Encoding: chunked\r\n", "zz\r\n7\r\n0\r\n\r\n"),
         "HTTP/1.1 400 ", R"({"error":"Bad request"})"},
        {"no version", "GET " + path + "\r\nHost: x\r\n\r\n", "HTTP/1.1 400 ",
         R"({"error":"Bad request"})"},
        {"HTTP/1.0 answered in its version",
         "POST " + path + " HTTP/1.0\r\nContent-Length: -1\r\n\r\n", "HTTP/1.0 400 ",
         R"({"error":"Bad request"})"},
    };
    // The size of the whole log is taken here: no refused request may add any event, an error-hook
    // entry included.
    const auto runs_before = server_->log().Events().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConexionCruda conn(server_->server().port());
        ASSERT_TRUE(conn.Saludar());
        // A large body goes on arriving after the service has read the headers, as over a
        // network; a client library stops at a write that fails, and reports the reset.
        constexpr std::size_t kPrimeraParte = 64 * 1024;
        // Each write must succeed, even one made after the service has already decided to refuse.
        // So the service must keep taking the body rather than reset the connection.
        EXPECT_TRUE(conn.Escribir(std::string_view(c.request).substr(0, kPrimeraParte)));
        // A request of 64 KB or less goes out in the first write alone.
        if (c.request.size() > kPrimeraParte) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(conn.Escribir(std::string_view(c.request).substr(kPrimeraParte)));
        }
        // Reading until the service closes proves the refusal is complete before the connection
        // ends; the ten seconds bound a hang.
        const std::string reply = conn.LeerHastaCierre(std::chrono::seconds(10));
        EXPECT_TRUE(reply.starts_with(c.status_line)) << reply.substr(0, 80);
        // Only HTTP/1.1 replies are checked for "Connection: close". The HTTP/1.0 case closes by
        // that version's default.
        if (c.status_line.starts_with("HTTP/1.1"))
            EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos);
        // The refusal body must be the last thing sent, right after the header block.
        EXPECT_TRUE(reply.ends_with("\r\n\r\n" + c.body)) << reply.substr(0, 200);
    }
    // Compared with the size taken before the loop: together, the eight refusals ran nothing.
    EXPECT_EQ(server_->log().Events().size(), runs_before);
    // The server still answers normal calls after all the refused connections.
    EXPECT_EQ(server_->Get("TVivizodOvo/Echo/vivo/").status, 200);
}

// Unlike the 413 refusal, this call reached the method. The reply therefore carries a session, and
// its error text is the exception's message, JSON-escaped.
TEST_F(ProtocolTest, ExceptionGives500AndReachesErrorHookAndRollsBack) {
    auto r = server_->Get("TVivizodOvo/Falla/");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, R"({"error":"fallo \"interno\""})");
    EXPECT_FALSE(SessionOf(r).empty());
    // The error hook gets the message unescaped, with plain quotes.
    EXPECT_TRUE(server_->log().Contains("error:fallo \"interno\""));
    EXPECT_TRUE(server_->log().Contains("rollback:Falla"));
}

TEST_F(ProtocolTest, StringListHasTheFrameworkForm) {
    auto r = server_->Get("TVivizodOvo/Lineas/");
    // The list comes in its serialized object form. The list itself has id 1, its items ids 2 to 4
    // in order, and each item has its own type name, a null FObject and fixed flags after the
    // items.
    EXPECT_EQ(
        r.body,
        R"({"result":[{"type":"DBXJSONReflect.TSerStringList","id":1,"fields":{)"
        R"("FSerStringItemList":[)"
        R"({"type":"DBXJSONReflect.TSerStringItem","id":2,"fields":{"FString":"uno","FObject":null}},)"
        R"({"type":"DBXJSONReflect.TSerStringItem","id":3,"fields":{"FString":"dos","FObject":null}},)"
        R"({"type":"DBXJSONReflect.TSerStringItem","id":4,"fields":{"FString":"tres","FObject":null}}],)"
        R"("FSorted":false,"FDuplicates":"dupIgnore","FCaseSensitive":false}}]})");
}

TEST_F(ProtocolTest, PathsOutsideTheServiceAre404WithoutSession) {
    // The URL is written out whole, outside the /cloud/service/ prefix that the raw requests above
    // use.
    HttpsRequest req;
    req.url = "https://127.0.0.1:" + std::to_string(server_->server().port()) + "/otra/cosa";
    auto r = HttpsCall(req);
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(r.body.starts_with(R"({"error":)"));
    // A path that reaches no service gets a JSON error but no session.
    EXPECT_EQ(SessionOf(r), "");
}

}  // namespace
}  // namespace vivi::test
