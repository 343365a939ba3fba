/*
 * Checks the XML-RPC request bodies that the channel's body functions build, comparing each whole
 * string with an exact literal. Each BodyCase pairs a case name, the body one function returned
 * and the text expected. The parameterized suite runs one comparison per case and names the case
 * after it. The cases cover the four calls, negative numbers and the escaping of <, > and & inside
 * strings. A separate test checks that only the calendar day of a date reaches the body.
 */
#include "channel/xmlrpc_request.h"

#include <gtest/gtest.h>

namespace vivi::channel {
namespace {

// Midnight of 7 March 2025; every case expects it written day first, as 07/03/2025.
const TDateTime k7Marzo2025 = EncodeDate(2025, 3, 7);

struct BodyCase {
    const char* name;
    std::string body;
    std::string expected;
};

class RequestBody : public testing::TestWithParam<BodyCase> {};

// The comparison is exact equality, so an added space or newline, or a reordered member, fails the
// case.
TEST_P(RequestBody, IsExactlyTheOneLineMessage) { EXPECT_EQ(GetParam().body, GetParam().expected); }

// In fetch_rooms_values the one date is written twice and the room id sits in an int array. In
// update_avail the id member has an untyped value while avail is typed int. The
// escaped_credentials case shows that input already holding &amp; is escaped again, to &amp;amp;,
// so callers must pass raw text.
INSTANTIATE_TEST_SUITE_P(
    Calls, RequestBody,
    testing::Values(
        BodyCase{"acquire_token", AcquireTokenBody("hotel", "secreto", "clave"),
                 "<methodCall><methodName>acquire_token</methodName><params>"
                 "<param><value><string>hotel</string></value></param>"
                 "<param><value><string>secreto</string></value></param>"
                 "<param><value><string>clave</string></value></param>"
                 "</params></methodCall>"},
        BodyCase{"fetch_rooms_values", FetchRoomsValuesBody("tok-1", 1234, k7Marzo2025, 55),
                 "<methodCall><methodName>fetch_rooms_values</methodName><params>"
                 "<param><value><string>tok-1</string></value></param>"
                 "<param><value><string>1234</string></value></param>"
                 "<param><value><string>07/03/2025</string></value></param>"
                 "<param><value><string>07/03/2025</string></value></param>"
                 "<param><value><array><data><value><int>55</int></value></data></array></value>"
                 "</param></params></methodCall>"},
        BodyCase{"update_avail", UpdateAvailBody("tok-1", 1234, k7Marzo2025, 55, 2),
                 "<methodCall><methodName>update_avail</methodName><params>"
                 "<param><value><string>tok-1</string></value></param>"
                 "<param><value><string>1234</string></value></param>"
                 "<param><value><string>07/03/2025</string></value></param>"
                 "<param><value><array><data><value><struct>"
                 "<member><name>id</name><value>55</value></member>"
                 "<member><name>days</name><value><array><data><value><struct>"
                 "<member><name>avail</name><value><int>2</int></value></member>"
                 "</struct></value></data></array></value></member>"
                 "</struct></value></data></array></value></param>"
                 "</params></methodCall>"},
        BodyCase{"update_avail_negative", UpdateAvailBody("t", -3, k7Marzo2025, 9, -1),
                 "<methodCall><methodName>update_avail</methodName><params>"
                 "<param><value><string>t</string></value></param>"
                 "<param><value><string>-3</string></value></param>"
                 "<param><value><string>07/03/2025</string></value></param>"
                 "<param><value><array><data><value><struct>"
                 "<member><name>id</name><value>9</value></member>"
                 "<member><name>days</name><value><array><data><value><struct>"
                 "<member><name>avail</name><value><int>-1</int></value></member>"
                 "</struct></value></data></array></value></member>"
                 "</struct></value></data></array></value></param>"
                 "</params></methodCall>"},
        BodyCase{"release_token", ReleaseTokenBody("tok-1"),
                 "<methodCall><methodName>release_token</methodName><params>"
                 "<param><value><string>tok-1</string></value></param>"
                 "</params></methodCall>"},
        BodyCase{"escaped_credentials", AcquireTokenBody("a<b>", "p&ss<", "k>&amp;"),
                 "<methodCall><methodName>acquire_token</methodName><params>"
                 "<param><value><string>a&lt;b&gt;</string></value></param>"
                 "<param><value><string>p&amp;ss&lt;</string></value></param>"
                 "<param><value><string>k&gt;&amp;amp;</string></value></param>"
                 "</params></methodCall>"},
        BodyCase{"escaped_token", ReleaseTokenBody("x&y"),
                 "<methodCall><methodName>release_token</methodName><params>"
                 "<param><value><string>x&amp;y</string></value></param>"
                 "</params></methodCall>"}),
    [](const auto& info) { return std::string(info.param.name); });

// 0.75 of a day is 18:00 on 7 March. The body must still show only 07/03/2025, so the time of day
// is dropped and not rounded up to the next day.
TEST(RequestBody, DayIgnoresTheTimeOfDay) {
    EXPECT_NE(FetchRoomsValuesBody("t", 1, k7Marzo2025 + 0.75, 1).find(">07/03/2025<"),
              std::string::npos);
}

}  // namespace
}  // namespace vivi::channel
