/*
 * Tests ChannelManagerClient against a FakeChannelManager using TLS with a certificate made in a
 * temporary directory. The fixture hands one client the fake's host, a RecordingLogger and a
 * Contestaciones tally. Each test scripts the fake, calls the token, fetch, update or release
 * method, and checks the result, the trace that must match in the service and channel logs, the
 * requests the fake saw, and the answers and refusal the client recorded. Parameterized suites
 * cover answered calls, empty replies and replies that are no answer; single tests cover token
 * addresses, a vanished server, concurrency, certificate checks and defaults.
 */
#include "channel/channel_manager_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "channel/xmlrpc_request.h"
#include "support/fake_channel_manager.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"

namespace vivi::channel {
namespace {

using test::FakeChannelManager;
using Line = test::RecordingLogger::Line;
using Failure = FakeChannelManager::Failure;

// 7 March 2025, the day the fake keys as "07/03/2025" (day/month/year) in SetAvail and Avail.
const TDateTime k7Marzo2025 = EncodeDate(2025, 3, 7);

class ChannelCalls : public testing::Test {
  protected:
    // cert_ is written into dir_'s path and fake_ serves with it, so dir_ and cert_ must be
    // declared before fake_.
    ChannelCalls() : cert_(test::MakeTestCert(dir_.path())), fake_(cert_) {}

    // The CA file is the test certificate, which lets the client verify the fake's self-made one;
    // the client records every answer and refusal into contestaciones_.
    ChannelManagerSettings Settings() const {
        ChannelManagerSettings s;
        s.host = fake_.host();
        s.http.ca_file = cert_.crt.string();
        s.contestaciones = &contestaciones_;
        return s;
    }
    // The fake accepts these credentials unless a case calls SetCredentials; the token request
    // goes to the fake's /token path, not to the XML-RPC endpoint.
    ChannelCredentials Credentials() const {
        return {"hotel", "secreto", "clave", fake_.Url("/token")};
    }
    // Both logs must hold the same trace.
    std::vector<Line> Trace() const {
        // The check is an EXPECT, so a mismatch is reported but the service log is still returned
        // for the caller's own comparison.
        EXPECT_EQ(log_.service(), log_.channel());
        return log_.service();
    }

    // Members are built in declaration order: client_ comes last because Settings() reads fake_,
    // cert_ and the address of contestaciones_.
    test::TempDir dir_;
    test::TestCert cert_;
    FakeChannelManager fake_;
    test::RecordingLogger log_;
    // mutable because Settings() is const yet must store a non-const pointer to it.
    mutable Contestaciones contestaciones_;  // the answers and refusals the client told
    ChannelManagerClient client_{log_, Settings()};
};

TEST_F(ChannelCalls, SessionLowersTheChannelFigureAndTracesInBothLogs) {
    // Room 55 starts with 4 free on the day; after the update to 2 the fake must hold 2. A
    // successful fetch writes no trace line of its own.
    fake_.SetAvail(55, "07/03/2025", 4);
    const std::string token = client_.AdquirirToken(Credentials());
    ASSERT_EQ(token, "tok-1");
    EXPECT_EQ(client_.DisponibilidadChannel(55, 1234, k7Marzo2025, token), 4);
    client_.ModificarDisponibilidad(55, 1234, k7Marzo2025, 2, token);
    // 0 is the release's success value; a refused release gives -1, as in release_unknown_token.
    EXPECT_EQ(client_.LiberarToken(token), 0);

    EXPECT_EQ(fake_.Avail(55, "07/03/2025"), 2);
    EXPECT_EQ(fake_.Released(), std::vector<std::string>{"tok-1"});
    EXPECT_EQ(Trace(),
              (std::vector<Line>{
                  {kInfo, "* Adquiriendo token de conexión (acquire_token)"},
                  {kInfo, "* Token adquirido: tok-1"},
                  {kInfo, "* Modificando disponibilidad de la habitación 55 ||  (update_avail)"},
                  {kInfo, "* La disponibilidad para la habitación 55 se han modificado con éxito"},
                  {kInfo, "* Liberando token tok-1 (release_token)"},
                  {kInfo, "* Se ha liberado con éxito el token tok-1"},
              }));

    // What went over the wire: the token request to CM_CHANNEL.URL, the rest to /xrws.
    const auto requests = fake_.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // The request builders take the token first and the room last, while the client takes the room
    // first: the client call with 55 and 1234 must send FetchRoomsValuesBody("tok-1", 1234, date,
    // 55).
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/token", AcquireTokenBody("hotel", "secreto", "clave")},
        {"/xrws", FetchRoomsValuesBody("tok-1", 1234, k7Marzo2025, 55)},
        {"/xrws", UpdateAvailBody("tok-1", 1234, k7Marzo2025, 55, 2)},
        {"/xrws", ReleaseTokenBody("tok-1")},
    };
    // Every request is a POST with a text/xml body equal byte for byte to the builder's output.
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, expected[i].first);
        EXPECT_EQ(requests[i].body, expected[i].second);
        EXPECT_EQ(requests[i].Header("Content-Type"), "text/xml");
    }
}

TEST_F(ChannelCalls, WithoutCmChannelRowNothingIsSentOrLogged) {
    EXPECT_EQ(client_.AdquirirToken(std::nullopt), "-1");
    // The "-1" comes back without any request reaching the fake.
    EXPECT_TRUE(fake_.Requests().empty());
    EXPECT_TRUE(log_.service().empty());
    EXPECT_TRUE(log_.channel().empty());
}

TEST_F(ChannelCalls, CredentialsWithMarkupCharactersArriveIntact) {
    // The fake expects these exact strings, so a token is issued only if the escaping of &, <, >
    // and "]]>" decodes back to them. "&amp;" must arrive as its five literal characters, not as
    // "&".
    fake_.SetCredentials("us&er", "p<a>ss&amp;", "k]]>ey");
    ChannelCredentials c{"us&er", "p<a>ss&amp;", "k]]>ey", fake_.Url("/xrws")};
    EXPECT_EQ(client_.AdquirirToken(c), "tok-1");
    EXPECT_EQ(fake_.LastParams(), (std::vector<std::string>{"us&er", "p<a>ss&amp;", "k]]>ey"}));
}

// One call against one scripted reply: what it returns and what it logs, and the reason
// it gives when the answer refused the call (a fault or an error status; "" when it did
// not, or the call was release_token, whose refusal leaves nothing undone).
struct ReplyCase {
    const char* name;
    const char* method;
    std::function<void(FakeChannelManager&)> script;
    std::string result;  // the token, the number, or "" for update_avail
    std::vector<Line> trace;
    std::string refusal = "";
};

// An invalid token gives "TokenInvalido: " and the reason the caller may tell.
std::string Call(ChannelManagerClient& client, const ChannelCredentials& cred,
                 std::string_view method) try {
    if (method == "acquire_token") return client.AdquirirToken(cred);
    if (method == "fetch_rooms_values") {
        return std::to_string(
            client.DisponibilidadChannel(55, 1234, EncodeDate(2025, 3, 7), "tok-9"));
    }
    if (method == "update_avail") {
        client.ModificarDisponibilidad(55, 1234, EncodeDate(2025, 3, 7), 1, "tok-9");
        return "";
    }
    return std::to_string(client.LiberarToken("tok-9"));
} catch (const TokenInvalido& e) {
    return std::string("TokenInvalido: ") + e.what();
}

std::function<void(FakeChannelManager&)> Failing(const char* method, Failure f) {
    // Captured by value because the lambda is kept in the test parameters and runs later in the
    // test body; the method names are string literals, so the pointer stays valid.
    return [=](FakeChannelManager& fake) { fake.Fail(method, f); };
}
std::function<void(FakeChannelManager&)> Replying(const char* method, std::string body) {
    return [=](FakeChannelManager& fake) { fake.Reply(method, body); };
}

// A result methodResponse whose array holds the given values; the first value is the status, as in
// Rooms and kBadStatus, and Reply("") is an array with no values at all.
std::string Reply(const std::string& data) {
    return "<methodResponse><params><param><value><array><data>" + data +
           "</data></array></value></param></params></methodResponse>";
}
std::string Day(int avail) {
    return "<value><struct><member><name>avail</name><value><int>" + std::to_string(avail) +
           "</int></value></member></struct></value>";
}
// Status 0, then a struct with one member named after room 55 that holds one Day per date. For
// example, Rooms(Day(3) + Day(5)) makes the fetch return 5, the last day's avail.
std::string Rooms(const std::string& days) {
    return "<value><int>0</int></value><value><struct><member><name>55</name><value><array><data>" +
           days + "</data></array></value></member></struct></value>";
}

const Line kAcquiring{kInfo, "* Adquiriendo token de conexión (acquire_token)"};
const Line kUpdating{kInfo, "* Modificando disponibilidad de la habitación 55 ||  (update_avail)"};
const Line kReleasing{kInfo, "* Liberando token tok-9 (release_token)"};
// The message the fake gives for a scripted failure; it follows the call's own error line in the
// trace.
const Line kSimulated{kError, "* fallo simulado"};

// Reuses the whole ChannelCalls fixture and adds a ReplyCase parameter; EmptyReplies and
// ChannelThrows are built the same way.
class ChannelReplies : public ChannelCalls, public testing::WithParamInterface<ReplyCase> {};

TEST_P(ChannelReplies, GiveTheResultAndTraceOfTheCall) {
    const ReplyCase& c = GetParam();
    // The script runs before the call so the fake already holds the reply.
    c.script(fake_);
    EXPECT_EQ(Call(client_, Credentials(), c.method), c.result);
    EXPECT_EQ(Trace(), c.trace);
    // Refusals, empty data and invalid tokens all count as answers here, unlike in EmptyReplies
    // and ChannelThrows.
    EXPECT_GT(contestaciones_.respuestas(), 0) << "an answer, whatever it said";
    // When no refusal was recorded it compares as "", the default of ReplyCase::refusal.
    EXPECT_EQ(contestaciones_.rechazo().value_or(""), c.refusal);
}

// A failing fetch logs only its error lines, since fetch_rooms_values writes no opening line. A
// status refusal logs the call's header error line and then the fake's message. Case names must be
// unique and made of letters, digits and underscores for gtest, as each name here is.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ChannelReplies,
    testing::Values(
        ReplyCase{"token_status_error",
                  "acquire_token",
                  Failing("acquire_token", Failure::kStatus),
                  "-1",
                  {kAcquiring,
                   {kError, "* Se ha producido un error en la petición de token: "},
                   kSimulated},
                  "acquire_token respondió con el error 1: fallo simulado"},
        ReplyCase{"token_wrong_credentials",
                  "acquire_token",
                  [](FakeChannelManager& f) { f.SetCredentials("otro", "x", "y"); },
                  "-1",
                  {kAcquiring,
                   {kError, "* Se ha producido un error en la petición de token: "},
                   {kError, "* Credenciales no válidas"}},
                  "acquire_token respondió con el error 1: Credenciales no válidas"},
        ReplyCase{"token_fault",
                  "acquire_token",
                  Failing("acquire_token", Failure::kFault),
                  "-1",
                  {kAcquiring, {kError, "* Petición XML \"acquire_token\" mal construida"}},
                  "acquire_token respondió con un fallo XML-RPC: parse error"},
        ReplyCase{
            "fetch_status_error",
            "fetch_rooms_values",
            Failing("fetch_rooms_values", Failure::kStatus),
            "-1",
            {{kError, "* Se ha producido un error en la descarga de la disponibilidad actual"},
             kSimulated},
            "fetch_rooms_values respondió con el error 1: fallo simulado"},
        ReplyCase{
            "fetch_invalid_token",
            "fetch_rooms_values",
            Failing("fetch_rooms_values", Failure::kInvalidToken),
            // Not yet a refusal: the caller may go on with a new token.
            "TokenInvalido: fetch_rooms_values respondió con el error -100: Invalid token",
            {{kError, "* Se ha producido un error en la descarga de la disponibilidad actual"},
             {kError, "* Invalid token"}}},
        ReplyCase{"fetch_fault",
                  "fetch_rooms_values",
                  Failing("fetch_rooms_values", Failure::kFault),
                  "-1",
                  {{kError, "Petición XML \"fetch_rooms_values\" mal construida"}},
                  "fetch_rooms_values respondió con un fallo XML-RPC: parse error"},
        ReplyCase{"fetch_odd_fault",
                  "fetch_rooms_values",
                  Failing("fetch_rooms_values", Failure::kOddFault),
                  "-1",
                  {{kError, "Petición XML \"fetch_rooms_values\" mal construida"}},
                  "fetch_rooms_values respondió con un fallo XML-RPC: Invalid token"},
        ReplyCase{"fetch_fault_of_a_bare_string",
                  "fetch_rooms_values",
                  Replying("fetch_rooms_values",
                           "<methodResponse><fault><value><string>Token caducado</string>"
                           "</value></fault></methodResponse>"),
                  "-1",
                  {{kError, "Petición XML \"fetch_rooms_values\" mal construida"}},
                  "fetch_rooms_values respondió con un fallo XML-RPC: Token caducado"},
        ReplyCase{"fetch_empty_fault",
                  "fetch_rooms_values",
                  Replying("fetch_rooms_values", "<methodResponse><fault/></methodResponse>"),
                  "-1",
                  {{kError, "Petición XML \"fetch_rooms_values\" mal construida"}},
                  "fetch_rooms_values respondió con un fallo XML-RPC"},
        ReplyCase{"fetch_no_values",
                  "fetch_rooms_values",
                  Replying("fetch_rooms_values", Reply("")),
                  "0",
                  {}},
        ReplyCase{"fetch_no_days",
                  "fetch_rooms_values",
                  Replying("fetch_rooms_values", Reply(Rooms(""))),
                  "0",
                  {}},
        ReplyCase{"fetch_last_day_decides",
                  "fetch_rooms_values",
                  Replying("fetch_rooms_values", Reply(Rooms(Day(3) + Day(5)))),
                  "5",
                  {}},
        ReplyCase{
            "update_status_error",
            "update_avail",
            Failing("update_avail", Failure::kStatus),
            "",
            {kUpdating,
             {kError,
              "* Ha fallado el proceso de modificación de disponibilidad de la habitación 55)"},
             kSimulated},
            "update_avail respondió con el error 1: fallo simulado"},
        ReplyCase{
            "update_invalid_token",
            "update_avail",
            Failing("update_avail", Failure::kInvalidToken),
            "TokenInvalido: update_avail respondió con el error -100: Invalid token",
            {kUpdating,
             {kError,
              "* Ha fallado el proceso de modificación de disponibilidad de la habitación 55)"},
             {kError, "* Invalid token"}}},
        ReplyCase{"update_fault",
                  "update_avail",
                  Failing("update_avail", Failure::kFault),
                  "",
                  {kUpdating, {kError, "* Petición XML \"update_avail\" mal construida"}},
                  "update_avail respondió con un fallo XML-RPC: parse error"},
        // A value that names no type is a string, wherever it stands.
        ReplyCase{"token_untyped",
                  "acquire_token",
                  Replying("acquire_token", Reply("<value><int>0</int></value><value>tok</value>")),
                  "tok",
                  {kAcquiring, {kInfo, "* Token adquirido: tok"}}},
        ReplyCase{"token_untyped_status_and_message",
                  "acquire_token",
                  Replying("acquire_token",
                           Reply("<value>1</value><value>Credenciales no válidas</value>")),
                  "-1",
                  {kAcquiring,
                   {kError, "* Se ha producido un error en la petición de token: "},
                   {kError, "* Credenciales no válidas"}},
                  "acquire_token respondió con el error 1: Credenciales no válidas"},
        ReplyCase{"fetch_untyped_avail",
                  "fetch_rooms_values",
                  Replying("fetch_rooms_values",
                           Reply(Rooms("<value><struct><member><name>avail</name><value>4"
                                       "</value></member></struct></value>"))),
                  "4",
                  {}},
        ReplyCase{"fetch_fault_with_an_untyped_fault_string",
                  "fetch_rooms_values",
                  Replying("fetch_rooms_values",
                           "<methodResponse><fault><value><struct><member><name>faultCode</name>"
                           "<value><int>4</int></value></member><member><name>faultString</name>"
                           "<value>Token caducado</value></member></struct></value></fault>"
                           "</methodResponse>"),
                  "-1",
                  {{kError, "Petición XML \"fetch_rooms_values\" mal construida"}},
                  "fetch_rooms_values respondió con un fallo XML-RPC: Token caducado"},
        ReplyCase{
            "update_untyped_message",
            "update_avail",
            Replying("update_avail", Reply("<value><int>-100</int></value><value>Invalid token"
                                           "</value>")),
            "TokenInvalido: update_avail respondió con el error -100: Invalid token",
            {kUpdating,
             {kError,
              "* Ha fallado el proceso de modificación de disponibilidad de la habitación 55)"},
             {kError, "* Invalid token"}}},
        ReplyCase{"release_unknown_token",
                  "release_token",
                  [](FakeChannelManager&) {},
                  "-1",
                  {kReleasing,
                   {kError, "* Se ha producido un error en la liberación del token tok-9"},
                   {kError, "* Token no válido"}}},
        ReplyCase{"release_fault",
                  "release_token",
                  Failing("release_token", Failure::kFault),
                  "-1",
                  {kReleasing, {kError, "Petición XML \"release_token\" mal construida"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty reply, or a methodResponse with nothing in it, is logged with the call's own
// line and is no answer: the push that made the call is tried again.
class EmptyReplies : public ChannelCalls, public testing::WithParamInterface<ReplyCase> {};

// The ReplyCase's result and refusal are unused here: the call must throw, leave its trace and
// count no answer.
TEST_P(EmptyReplies, AreLoggedAndAreNoAnswer) {
    const ReplyCase& c = GetParam();
    c.script(fake_);
    EXPECT_THROW(Call(client_, Credentials(), c.method), ChannelSinRespuesta);
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_EQ(contestaciones_.respuestas(), 0);
}

// update_empty shows that a body of only spaces and line ends counts as empty; fetch_empty logs
// just the empty-reply line because the fetch has no opening line.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, EmptyReplies,
    testing::Values(
        ReplyCase{"token_empty",
                  "acquire_token",
                  Failing("acquire_token", Failure::kEmpty),
                  "",
                  {kAcquiring, {kError, "* No se ha recibido ningún token."}}},
        ReplyCase{"token_empty_body",
                  "acquire_token",
                  Failing("acquire_token", Failure::kEmptyBody),
                  "",
                  {kAcquiring, {kError, "* No se ha recibido ningún token."}}},
        ReplyCase{"fetch_empty",
                  "fetch_rooms_values",
                  Failing("fetch_rooms_values", Failure::kEmpty),
                  "",
                  {{kError, "* Se ha recibido una respuesta vacía (fetch_rooms_values)"}}},
        ReplyCase{"update_empty",
                  "update_avail",
                  Replying("update_avail", " \r\n"),
                  "",
                  {kUpdating, {kError, "* Se ha recibido una respuesta vacía (update_avail)"}}},
        ReplyCase{"release_empty",
                  "release_token",
                  Failing("release_token", Failure::kEmpty),
                  "",
                  {kReleasing, {kError, "* Se ha recibido una respuesta vacía (release_token)"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever is not an XML-RPC result or fault read whole (no reply, an HTTP error status, a
// reply without a status line, a page of a proxy or of a maintenance, a reply cut short,
// of another type, past the size limit, or whose numbers do not convert) leaves the call
// as ChannelSinRespuesta, which the push tries again later; it is not counted as an
// answer. Only an address that can never be sent to is a plain ChannelError.
struct ThrowCase {
    const char* name;
    const char* method;
    // Sets up the fake's reply or failure before the call.
    std::function<void(FakeChannelManager&)> script;
};

class ChannelThrows : public ChannelCalls, public testing::WithParamInterface<ThrowCase> {};

// The trace is not compared here, only the throw and the untouched tally.
TEST_P(ChannelThrows, LeaveTheCallWithoutAnAnswer) {
    GetParam().script(fake_);
    EXPECT_THROW(Call(client_, Credentials(), GetParam().method), ChannelSinRespuesta);
    EXPECT_EQ(contestaciones_.respuestas(), 0);
    EXPECT_EQ(contestaciones_.rechazo(), std::nullopt);
}

// Shaped like a normal answer, but its status int is not a number; it must throw rather than turn
// into a refusal.
const std::string kBadStatus =
    Reply("<value><int>cero</int></value><value><string>x</string></value>");

// token_xhtml_page holds a <params/> element that is not inside a methodResponse, and
// fetch_avail_no_integer's "3x" is not read as 3; both must throw.
INSTANTIATE_TEST_SUITE_P(
    Failures, ChannelThrows,
    testing::Values(
        ThrowCase{"token_garbage", "acquire_token", Failing("acquire_token", Failure::kGarbage)},
        ThrowCase{"token_http_500", "acquire_token", Failing("acquire_token", Failure::kHttpError)},
        ThrowCase{"token_http_404", "acquire_token", Failing("acquire_token", Failure::kNotFound)},
        ThrowCase{"token_dropped", "acquire_token", Failing("acquire_token", Failure::kDrop)},
        ThrowCase{"token_maintenance_page", "acquire_token",
                  Failing("acquire_token", Failure::kMaintenance)},
        ThrowCase{"token_xhtml_page", "acquire_token",
                  Replying("acquire_token",
                           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head/><body>"
                           "<params/></body></html>")},
        ThrowCase{"token_cut_short", "acquire_token", Failing("acquire_token", Failure::kTruncated)},
        ThrowCase{"token_of_another_type", "acquire_token",
                  Failing("acquire_token", Failure::kWrongType)},
        ThrowCase{"token_neither_result_nor_fault", "acquire_token",
                  Replying("acquire_token", "<methodResponse><error/></methodResponse>")},
        ThrowCase{"token_status_no_integer", "acquire_token",
                  Replying("acquire_token", kBadStatus)},
        ThrowCase{"token_without_status_line", "acquire_token",
                  Failing("acquire_token", Failure::kNoStatusLine)},
        ThrowCase{"fetch_garbage", "fetch_rooms_values",
                  Failing("fetch_rooms_values", Failure::kGarbage)},
        ThrowCase{"fetch_empty_body", "fetch_rooms_values",
                  Failing("fetch_rooms_values", Failure::kEmptyBody)},
        ThrowCase{"fetch_status_no_integer", "fetch_rooms_values",
                  Replying("fetch_rooms_values", kBadStatus)},
        ThrowCase{
            "fetch_avail_no_integer", "fetch_rooms_values",
            Replying("fetch_rooms_values",
                     Reply(Rooms("<value><struct><member><name>avail</name><value><int>3x</int>"
                                 "</value></member></struct></value>")))},
        ThrowCase{"fetch_answer_without_status_line_or_header", "fetch_rooms_values",
                  Failing("fetch_rooms_values", Failure::kBareBody)},
        ThrowCase{"fetch_huge", "fetch_rooms_values", Failing("fetch_rooms_values", Failure::kHuge)},
        ThrowCase{"fetch_huge_ended_by_the_close", "fetch_rooms_values",
                  Failing("fetch_rooms_values", Failure::kHugeUnannounced)},
        ThrowCase{"update_http_500", "update_avail", Failing("update_avail", Failure::kHttpError)},
        ThrowCase{"update_without_status_line", "update_avail",
                  Failing("update_avail", Failure::kNoStatusLine)},
        ThrowCase{"release_dropped", "release_token", Failing("release_token", Failure::kDrop)}),
    [](const auto& info) { return std::string(info.param.name); });

// The token's address comes from CM_CHANNEL.URL: one that cannot be used is the one
// failure that is not "no answer".
TEST_F(ChannelCalls, ATokenAddressThatCannotBeUsedIsAChannelErrorOfItsOwn) {
    // An unsupported scheme, a host with a space in it and an empty URL; none may reach the fake.
    for (const char* url : {"ftp://127.0.0.1/token", "https://cm example/token", ""}) {
        ChannelCredentials c = Credentials();
        c.url = url;
        // ChannelSinRespuesta is caught before ChannelError so that a no-answer throw fails the
        // case even if it is also a ChannelError.
        try {
            client_.AdquirirToken(c);
            ADD_FAILURE() << url << ": nothing thrown";
        } catch (const ChannelSinRespuesta& e) {
            ADD_FAILURE() << url << ": " << e.what();
        } catch (const ChannelError& e) {
            // The message must say the address is not valid ("dirección no válida").
            EXPECT_NE(std::string(e.what()).find("dirección no válida"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(ChannelCalls, ChannelManagerDownThrows) {
    ChannelManagerSettings s = Settings();
    {
        // This fake is destroyed when the block ends, so the client below is given an address this
        // test no longer serves.
        FakeChannelManager gone(cert_);
        s.host = gone.host();
    }
    ChannelManagerClient client(log_, s);
    EXPECT_THROW(client.DisponibilidadChannel(55, 1, k7Marzo2025, "tok-1"), ChannelSinRespuesta);
}

TEST_F(ChannelCalls, ConcurrentSessionsEachGetTheirOwnAnswers) {
    // Each thread uses its own room (100 to 103) and its own slot in seen, so threads share only
    // the client and the fake.
    constexpr int kThreads = 4;
    for (int i = 0; i < kThreads; ++i) fake_.SetAvail(100 + i, "07/03/2025", 10 + i);
    std::vector<int> seen(kThreads, -99);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                const std::string token = client_.AdquirirToken(Credentials());
                seen[i] = client_.DisponibilidadChannel(100 + i, 1, k7Marzo2025, token);
                client_.ModificarDisponibilidad(100 + i, 1, k7Marzo2025, seen[i] - 1, token);
                client_.LiberarToken(token);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        // Worked for thread 0: the three rounds read 10, 9 and 8 and write 9, 8 and 7. The last
        // read is therefore 10 + 0 - 2 = 8 and the fake ends at 7; replies crossed between threads
        // would break these numbers.
        EXPECT_EQ(seen[i], 10 + i - 2);
        EXPECT_EQ(fake_.Avail(100 + i, "07/03/2025"), 10 + i - 3);
    }
    // One released token per round per thread: 3 × 4 = 12.
    EXPECT_EQ(fake_.Released().size(), 3u * kThreads);
}

TEST_F(ChannelCalls, TlsVerifiesTheCertificateUnlessTurnedOff) {
    ChannelManagerSettings system_cas = Settings();
    // An empty CA file drops the test certificate from what the client trusts, so the handshake
    // fails before any request reaches the fake.
    system_cas.http.ca_file.clear();
    ChannelManagerClient strict(log_, system_cas);
    EXPECT_THROW(strict.AdquirirToken(Credentials()), ChannelSinRespuesta);
    EXPECT_TRUE(fake_.Requests().empty());

    ChannelManagerSettings lax = system_cas;
    // With verify_peer off the same certificate is accepted; the token is "tok-1" because the
    // strict client never got one.
    lax.http.verify_peer = false;
    ChannelManagerClient trusting(log_, lax);
    EXPECT_EQ(trusting.AdquirirToken(Credentials()), "tok-1");
}

TEST(ChannelSettings, DefaultEndpointIsTheChannelManagersXmlRpcPath) {
    test::RecordingLogger log;
    // With empty settings the endpoint is a fixed https address ending in /xrws, and peer
    // verification is on.
    ChannelManagerClient client(log, {});
    EXPECT_EQ(client.EndpointUrl(), "https://wired.wubook.net/xrws");
    EXPECT_TRUE(ChannelManagerSettings{}.http.verify_peer);
}

}  // namespace
}  // namespace vivi::channel
