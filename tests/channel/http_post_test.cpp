/*
 * Tests PostXml against a loopback server whose handler records each request and returns a
 * scripted LoopbackResponse. One test checks the body and header fields the client sends and that
 * the reply body comes back as it is. A parameterized table checks that each failure throws
 * ChannelError when the address can never work, or ChannelSinRespuesta when a later try may pass,
 * and that the message holds a given fragment. A last test checks the cap on reply size, both the
 * default kRespuestaMaxima and a small HttpOptions limit. Handlers run on the server's thread, so
 * whatever they fill is guarded by a mutex.
 */
#include "channel/http_post.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/loopback_https_server.h"
#include "support/puerto_libre.h"

namespace vivi::channel {
namespace {

// The handler runs on the server's thread, so seen is filled under mu and read under the same lock
// once PostXml has returned.
TEST(PostXml, SendsTheClientsHeaderFieldsAndReturnsTheReplyOverPlainHttp) {
    std::mutex mu;
    std::vector<test::LoopbackRequest> seen;
    test::LoopbackServer server(
        [&](const test::LoopbackRequest& r) {
            std::lock_guard lock(mu);
            seen.push_back(r);
            return test::LoopbackResponse{200, "text/xml", "<respuesta/>"};
        },
        std::nullopt);

    // The body holds an entity, so the check shows the XML text goes out byte for byte and is not
    // escaped again; empty options mean the defaults.
    EXPECT_EQ(PostXml(server.Url("/xrws"), "<a>&amp;</a>", {}), "<respuesta/>");
    std::lock_guard lock(mu);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, "<a>&amp;</a>");
    EXPECT_EQ(seen[0].Header("Accept"), "text/html, */*");
    EXPECT_EQ(seen[0].Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(seen[0].Header("Expect"), std::nullopt);
}

// A raw response is written as its bytes alone, with no status line or header fields, so the 200
// and the empty content type are never sent; the client then sees a reply without a status line.
test::LoopbackResponse Raw(std::string bytes) {
    test::LoopbackResponse r{200, "", std::move(bytes)};
    r.raw = true;
    return r;
}

// 100 MB, streamed in pieces of 64 KB.
test::LoopbackResponse Huge(bool announce_length) {
    // 65,536 bytes repeated 1600 times is 104,857,600 bytes; announce_length decides whether a
    // length is sent or only the close ends the body.
    test::LoopbackResponse r{200, "text/xml", std::string(64 * 1024, ' ')};
    r.repeat = 1600;
    r.announce_length = announce_length;
    return r;
}

// A failure is either the address's (it cannot be used: ChannelError alone, for the
// administrator to fix) or the request's (ChannelSinRespuesta, it may pass by itself).
// Only the address decides, whatever code libcurl gives: a reply without a status line
// gives the same CURLE_UNSUPPORTED_PROTOCOL as an ftp:// address.
struct FailureCase {
    const char* name;
    std::optional<test::LoopbackResponse> reply;  // none: nothing listens
    // Builds the address from the running server, so a case can point at its real port;
    // NothingListens leaves it null because it is never called there.
    std::function<std::string(const test::LoopbackServer&)> url;
    // True expects ChannelSinRespuesta, false expects ChannelError.
    bool may_pass;
    const char* what;  // part of the text
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

std::function<std::string(const test::LoopbackServer&)> Fixed(std::string url) {
    return [url](const test::LoopbackServer&) { return url; };
}
std::string Served(const test::LoopbackServer& s) { return s.Url("/xrws"); }

class PostXmlFailures : public testing::TestWithParam<FailureCase> {};

// Any exception type other than the two caught escapes the test body and fails it.
TEST_P(PostXmlFailures, OnlyAnAddressThatCanNeverBeSentToIsFinal) {
    const FailureCase& c = GetParam();
    // The handler dereferences c.reply, which only happens when a request arrives; with no reply
    // the address is a free port, so the handler never runs.
    test::LoopbackServer server([&](const test::LoopbackRequest&) { return *c.reply; },
                                std::nullopt);
    // For NothingListens, PuertoLibre gives a port with nothing listening, so the connect fails.
    const std::string url =
        c.reply ? c.url(server) : "http://127.0.0.1:" + std::to_string(test::PuertoLibre()) + "/";
    try {
        PostXml(url, "<a/>", {});
        ADD_FAILURE() << "nothing thrown";
    } catch (const ChannelSinRespuesta& e) {
        EXPECT_TRUE(c.may_pass) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    } catch (const ChannelError& e) {
        EXPECT_FALSE(c.may_pass) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
}

// The third argument names each instance after its case, so a failure reports which case.
INSTANTIATE_TEST_SUITE_P(
    Cases, PostXmlFailures,
    testing::Values(
        FailureCase{"AnotherScheme", test::LoopbackResponse{}, Fixed("ftp://127.0.0.1/xrws"),
                    false, "esquema ftp no admitido"},
        FailureCase{"NoHost", test::LoopbackResponse{}, Fixed("https://"), false,
                    "dirección no válida"},
        FailureCase{"Empty", test::LoopbackResponse{}, Fixed(""), false, "dirección no válida"},
        FailureCase{"BlankInTheHost", test::LoopbackResponse{}, Fixed("https://cm example/xrws"),
                    false, "dirección no válida"},
        FailureCase{"PortOutOfRange", test::LoopbackResponse{}, Fixed("https://cm:99999/xrws"),
                    false, "dirección no válida"},
        FailureCase{"NothingListens", std::nullopt, nullptr, true, "onnect"},
        FailureCase{"NoStatusLine", Raw("Bad request, go away\n"), Served, true, "HTTP/0.9"},
        FailureCase{"AnswerWithoutStatusLineOrHeader",
                    Raw("<?xml version=\"1.0\"?><methodResponse><params><param><value><string>"
                        "ok</string></value></param></params></methodResponse>"),
                    Served, true, "HTTP/0.9"},
        FailureCase{"HttpErrorStatus", test::LoopbackResponse{404, "text/plain", "no"}, Served,
                    true, "404"},
        FailureCase{"HugeAnnounced", Huge(true), Served, true, "respuesta de más de 8 MB"},
        FailureCase{"HugeEndedByTheClose", Huge(false), Served, true,
                    "respuesta de más de 8 MB"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply past the limit is cut off where it passes it: the service never holds much more
// than the limit, however much the server would send.
TEST(PostXml, AReplyPastTheLimitIsCutOffThereAndOneUpToItIsReadWhole) {
    // With no length announced, the client only learns the size as bytes arrive, so the cap has to
    // stop the transfer part way.
    test::LoopbackServer server([](const test::LoopbackRequest&) { return Huge(false); },
                                std::nullopt);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_THROW(PostXml(server.Url("/xrws"), "<a/>", {}), ChannelSinRespuesta);
    // Reading all 100 MB is not what this checks; the time bound shows the transfer was dropped,
    // not drained to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
    // What the kernel's buffers took beyond what was read is a few MB at most.
    EXPECT_LT(server.BytesStreamed(), kRespuestaMaxima + 8 * 1024 * 1024);

    // A limit of 1000 bytes: a 1000-byte reply is read whole and a 1001-byte one is refused, so
    // the limit itself is allowed.
    HttpOptions small;
    small.respuesta_maxima = 1000;
    test::LoopbackServer exact(
        [](const test::LoopbackRequest& r) {
            return test::LoopbackResponse{200, "text/xml",
                                          std::string(r.target == "/1000" ? 1000 : 1001, ' ')};
        },
        std::nullopt);
    EXPECT_EQ(PostXml(exact.Url("/1000"), "<a/>", small).size(), 1000u);
    try {
        PostXml(exact.Url("/1001"), "<a/>", small);
        ADD_FAILURE() << "a reply past the limit was read";
    } catch (const ChannelSinRespuesta& e) {
        // The message names the limit that was passed, here in bytes, where the default limit
        // reads as "8 MB".
        EXPECT_STREQ(e.what(), "respuesta de más de 1000 bytes");
    }
}

}  // namespace
}  // namespace vivi::channel
