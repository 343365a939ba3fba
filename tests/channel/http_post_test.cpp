#include "channel/http_post.h"

#include <gtest/gtest.h>

#include <mutex>

#include "support/loopback_https_server.h"

namespace vivi::channel {
namespace {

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

    EXPECT_EQ(PostXml(server.Url("/xrws"), "<a>&amp;</a>", {}), "<respuesta/>");
    std::lock_guard lock(mu);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, "<a>&amp;</a>");
    EXPECT_EQ(seen[0].Header("Accept"), "text/html, */*");
    EXPECT_EQ(seen[0].Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(seen[0].Header("Expect"), std::nullopt);
}

TEST(PostXml, AnHttpErrorStatusThrows) {
    test::LoopbackServer server(
        [](const test::LoopbackRequest&) {
            return test::LoopbackResponse{404, "text/plain", "no"};
        },
        std::nullopt);
    EXPECT_THROW(PostXml(server.Url("/xrws"), "<a/>", {}), ChannelError);
}

}  // namespace
}  // namespace vivi::channel
