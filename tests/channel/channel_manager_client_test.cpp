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

const TDateTime k7Marzo2025 = EncodeDate(2025, 3, 7);

class ChannelCalls : public testing::Test {
  protected:
    ChannelCalls() : cert_(test::MakeTestCert(dir_.path())), fake_(cert_) {}

    ChannelManagerSettings Settings() const {
        ChannelManagerSettings s;
        s.host = fake_.host();
        s.http.ca_file = cert_.crt.string();
        s.respuestas = &respuestas_;
        return s;
    }
    ChannelCredentials Credentials() const {
        return {"hotel", "secreto", "clave", fake_.Url("/token")};
    }
    // Both logs must hold the same trace.
    std::vector<Line> Trace() const {
        EXPECT_EQ(log_.service(), log_.channel());
        return log_.service();
    }

    test::TempDir dir_;
    test::TestCert cert_;
    FakeChannelManager fake_;
    test::RecordingLogger log_;
    mutable std::atomic<int> respuestas_{0};  // the answers the client counted
    ChannelManagerClient client_{log_, Settings()};
};

TEST_F(ChannelCalls, SessionLowersTheChannelFigureAndTracesInBothLogs) {
    fake_.SetAvail(55, "07/03/2025", 4);
    const std::string token = client_.AdquirirToken(Credentials());
    ASSERT_EQ(token, "tok-1");
    EXPECT_EQ(client_.DisponibilidadChannel(55, 1234, k7Marzo2025, token), 4);
    client_.ModificarDisponibilidad(55, 1234, k7Marzo2025, 2, token);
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
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/token", AcquireTokenBody("hotel", "secreto", "clave")},
        {"/xrws", FetchRoomsValuesBody("tok-1", 1234, k7Marzo2025, 55)},
        {"/xrws", UpdateAvailBody("tok-1", 1234, k7Marzo2025, 55, 2)},
        {"/xrws", ReleaseTokenBody("tok-1")},
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, expected[i].first);
        EXPECT_EQ(requests[i].body, expected[i].second);
        EXPECT_EQ(requests[i].Header("Content-Type"), "text/xml");
    }
}

TEST_F(ChannelCalls, WithoutCmChannelRowNothingIsSentOrLogged) {
    EXPECT_EQ(client_.AdquirirToken(std::nullopt), "-1");
    EXPECT_TRUE(fake_.Requests().empty());
    EXPECT_TRUE(log_.service().empty());
    EXPECT_TRUE(log_.channel().empty());
}

TEST_F(ChannelCalls, CredentialsWithMarkupCharactersArriveIntact) {
    fake_.SetCredentials("us&er", "p<a>ss&amp;", "k]]>ey");
    ChannelCredentials c{"us&er", "p<a>ss&amp;", "k]]>ey", fake_.Url("/xrws")};
    EXPECT_EQ(client_.AdquirirToken(c), "tok-1");
    EXPECT_EQ(fake_.LastParams(), (std::vector<std::string>{"us&er", "p<a>ss&amp;", "k]]>ey"}));
}

// One call against one scripted reply: what it returns and what it logs.
struct ReplyCase {
    const char* name;
    const char* method;
    std::function<void(FakeChannelManager&)> script;
    std::string result;  // the token, the number, or "" for update_avail
    std::vector<Line> trace;
};

std::string Call(ChannelManagerClient& client, const ChannelCredentials& cred,
                 std::string_view method) {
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
}

std::function<void(FakeChannelManager&)> Failing(const char* method, Failure f) {
    return [=](FakeChannelManager& fake) { fake.Fail(method, f); };
}
std::function<void(FakeChannelManager&)> Replying(const char* method, std::string body) {
    return [=](FakeChannelManager& fake) { fake.Reply(method, body); };
}

std::string Reply(const std::string& data) {
    return "<methodResponse><params><param><value><array><data>" + data +
           "</data></array></value></param></params></methodResponse>";
}
std::string Day(int avail) {
    return "<value><struct><member><name>avail</name><value><int>" + std::to_string(avail) +
           "</int></value></member></struct></value>";
}
std::string Rooms(const std::string& days) {
    return "<value><int>0</int></value><value><struct><member><name>55</name><value><array><data>" +
           days + "</data></array></value></member></struct></value>";
}

const Line kAcquiring{kInfo, "* Adquiriendo token de conexión (acquire_token)"};
const Line kUpdating{kInfo, "* Modificando disponibilidad de la habitación 55 ||  (update_avail)"};
const Line kReleasing{kInfo, "* Liberando token tok-9 (release_token)"};
const Line kSimulated{kError, "* fallo simulado"};

class ChannelReplies : public ChannelCalls, public testing::WithParamInterface<ReplyCase> {};

TEST_P(ChannelReplies, GiveTheResultAndTraceOfTheCall) {
    const ReplyCase& c = GetParam();
    c.script(fake_);
    EXPECT_EQ(Call(client_, Credentials(), c.method), c.result);
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_GT(respuestas_, 0) << "an answer, whatever it said";
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ChannelReplies,
    testing::Values(
        ReplyCase{"token_status_error",
                  "acquire_token",
                  Failing("acquire_token", Failure::kStatus),
                  "-1",
                  {kAcquiring,
                   {kError, "* Se ha producido un error en la petición de token: "},
                   kSimulated}},
        ReplyCase{"token_wrong_credentials",
                  "acquire_token",
                  [](FakeChannelManager& f) { f.SetCredentials("otro", "x", "y"); },
                  "-1",
                  {kAcquiring,
                   {kError, "* Se ha producido un error en la petición de token: "},
                   {kError, "* Credenciales no válidas"}}},
        ReplyCase{"token_fault",
                  "acquire_token",
                  Failing("acquire_token", Failure::kFault),
                  "-1",
                  {kAcquiring, {kError, "* Petición XML \"acquire_token\" mal construida"}}},
        ReplyCase{
            "fetch_status_error",
            "fetch_rooms_values",
            Failing("fetch_rooms_values", Failure::kStatus),
            "-1",
            {{kError, "* Se ha producido un error en la descarga de la disponibilidad actual"},
             kSimulated}},
        ReplyCase{"fetch_fault",
                  "fetch_rooms_values",
                  Failing("fetch_rooms_values", Failure::kFault),
                  "-1",
                  {{kError, "Petición XML \"fetch_rooms_values\" mal construida"}}},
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
             kSimulated}},
        ReplyCase{"update_fault",
                  "update_avail",
                  Failing("update_avail", Failure::kFault),
                  "",
                  {kUpdating, {kError, "* Petición XML \"update_avail\" mal construida"}}},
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

TEST_P(EmptyReplies, AreLoggedAndAreNoAnswer) {
    const ReplyCase& c = GetParam();
    c.script(fake_);
    EXPECT_THROW(Call(client_, Credentials(), c.method), ChannelSinRespuesta);
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_EQ(respuestas_, 0);
}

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

// A request that cannot be made and a number of an answer that does not convert leave the
// call as ChannelError, for the push to deal with. Whatever is not an XML-RPC result or
// fault (no reply, an HTTP error status, a page of a proxy or of a maintenance, a reply
// cut short or of another type) leaves it as ChannelSinRespuesta, which the push tries
// again later; it is not counted as an answer.
struct ThrowCase {
    const char* name;
    const char* method;
    std::function<void(FakeChannelManager&)> script;
    bool sin_respuesta = false;
};

class ChannelThrows : public ChannelCalls, public testing::WithParamInterface<ThrowCase> {};

TEST_P(ChannelThrows, LeaveTheCallAsChannelError) {
    GetParam().script(fake_);
    try {
        Call(client_, Credentials(), GetParam().method);
        ADD_FAILURE() << "nothing thrown";
    } catch (const ChannelSinRespuesta& e) {
        EXPECT_TRUE(GetParam().sin_respuesta) << e.what();
    } catch (const ChannelError& e) {
        EXPECT_FALSE(GetParam().sin_respuesta) << e.what();
    }
    EXPECT_EQ(respuestas_ > 0, !GetParam().sin_respuesta);
}

const std::string kBadStatus =
    Reply("<value><int>cero</int></value><value><string>x</string></value>");

INSTANTIATE_TEST_SUITE_P(
    Failures, ChannelThrows,
    testing::Values(
        ThrowCase{"token_garbage", "acquire_token", Failing("acquire_token", Failure::kGarbage),
                  true},
        ThrowCase{"token_http_500", "acquire_token", Failing("acquire_token", Failure::kHttpError),
                  true},
        ThrowCase{"token_http_404", "acquire_token", Failing("acquire_token", Failure::kNotFound),
                  true},
        ThrowCase{"token_dropped", "acquire_token", Failing("acquire_token", Failure::kDrop), true},
        ThrowCase{"token_maintenance_page", "acquire_token",
                  Failing("acquire_token", Failure::kMaintenance), true},
        ThrowCase{"token_xhtml_page", "acquire_token",
                  Replying("acquire_token",
                           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head/><body>"
                           "<params/></body></html>"),
                  true},
        ThrowCase{"token_cut_short", "acquire_token", Failing("acquire_token", Failure::kTruncated),
                  true},
        ThrowCase{"token_of_another_type", "acquire_token",
                  Failing("acquire_token", Failure::kWrongType), true},
        ThrowCase{"token_neither_result_nor_fault", "acquire_token",
                  Replying("acquire_token", "<methodResponse><error/></methodResponse>"), true},
        ThrowCase{"token_status_no_integer", "acquire_token",
                  Replying("acquire_token", kBadStatus)},
        ThrowCase{"fetch_garbage", "fetch_rooms_values",
                  Failing("fetch_rooms_values", Failure::kGarbage), true},
        ThrowCase{"fetch_empty_body", "fetch_rooms_values",
                  Failing("fetch_rooms_values", Failure::kEmptyBody), true},
        ThrowCase{"fetch_status_no_integer", "fetch_rooms_values",
                  Replying("fetch_rooms_values", kBadStatus)},
        ThrowCase{
            "fetch_avail_no_integer", "fetch_rooms_values",
            Replying("fetch_rooms_values",
                     Reply(Rooms("<value><struct><member><name>avail</name><value><int>3x</int>"
                                 "</value></member></struct></value>")))},
        ThrowCase{"update_http_500", "update_avail", Failing("update_avail", Failure::kHttpError),
                  true},
        ThrowCase{"release_dropped", "release_token", Failing("release_token", Failure::kDrop),
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelCalls, ChannelManagerDownThrows) {
    ChannelManagerSettings s = Settings();
    {
        FakeChannelManager gone(cert_);
        s.host = gone.host();
    }
    ChannelManagerClient client(log_, s);
    EXPECT_THROW(client.DisponibilidadChannel(55, 1, k7Marzo2025, "tok-1"), ChannelSinRespuesta);
}

TEST_F(ChannelCalls, ConcurrentSessionsEachGetTheirOwnAnswers) {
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
        EXPECT_EQ(seen[i], 10 + i - 2);
        EXPECT_EQ(fake_.Avail(100 + i, "07/03/2025"), 10 + i - 3);
    }
    EXPECT_EQ(fake_.Released().size(), 3u * kThreads);
}

TEST_F(ChannelCalls, TlsVerifiesTheCertificateUnlessTurnedOff) {
    ChannelManagerSettings system_cas = Settings();
    system_cas.http.ca_file.clear();
    ChannelManagerClient strict(log_, system_cas);
    EXPECT_THROW(strict.AdquirirToken(Credentials()), ChannelSinRespuesta);
    EXPECT_TRUE(fake_.Requests().empty());

    ChannelManagerSettings lax = system_cas;
    lax.http.verify_peer = false;
    ChannelManagerClient trusting(log_, lax);
    EXPECT_EQ(trusting.AdquirirToken(Credentials()), "tok-1");
}

TEST(ChannelSettings, DefaultEndpointIsTheChannelManagersXmlRpcPath) {
    test::RecordingLogger log;
    ChannelManagerClient client(log, {});
    EXPECT_EQ(client.EndpointUrl(), "https://wired.wubook.net/xrws");
    EXPECT_TRUE(ChannelManagerSettings{}.http.verify_peer);
}

}  // namespace
}  // namespace vivi::channel
