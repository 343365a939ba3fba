#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "channel/push/actualizar_channel.h"
#include "channel/push/ajustes_channel.h"
#include "channel/push/habitaciones_libres.h"
#include "core/db/query.h"
#include "core/db/script.h"
#include "core/db/transaction.h"
#include "core/ini/service_settings.h"
#include "core/service/servicios_hotel.h"
#include "core/time/clock.h"
#include "support/fake_channel_manager.h"
#include "support/recording_logger.h"
#include "support/reloj_falso.h"
#include "support/servidor_mudo.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"
#include "support/test_db.h"
#include "webres/disponibilidad/contar_habitaciones_libres.h"

namespace vivi::channel {
namespace {

namespace fs = std::filesystem;
using test::FakeChannelManager;
using Failure = FakeChannelManager::Failure;
using Line = test::RecordingLogger::Line;
using Lines = std::vector<Line>;
using Strings = std::vector<std::string>;

const Lines kBanner = {
    {kInfo, "**"},
    {kInfo, "** ALTA O MODIFICACIÓN DE RESERVA PROCEDENTE DE WEB O MOBILE. **"},
    {kInfo, "** COMPROBANDO DISPONIBILIDAD ACTUAL DEL CHANNEL MANAGER. **"},
    {kInfo, "**"},
};
const std::string kErrorPush = "* Error al comprobar la disponibilidad del channel manager: ";
const std::string kCaida = "No se puede contactar con el channel manager: ";
const std::string kSolo = "No se ha podido hacer el envío al channel manager (";
const std::string kAplazado =
    "* Envío al channel manager aplazado por la parada del servicio; se hará al arrancar de "
    "nuevo";

// The push of work already committed: journalled and let go at once.
void ActualizarChannel(ServiciosHotel& servicios, int reserva, bool provisional) {
    (void)AnotarEnvio(servicios, reserva, provisional);
}
void ActualizarChannel(ServiciosHotel& servicios, const db::ConnectParams& bd, int reserva) {
    (void)AnotarEnvio(servicios, bd, reserva);
}

fs::path SampleHotel() {
    const fs::path schema = fs::path(VIVI_SOURCE_DIR) / "schema";
    return test::MakeDatabase({schema / "hotel.sql", schema / "hotel_sample.sql"});
}

// The sample hotel (firm reservation 1: room 101 DOB, 10-12 May 2026; room 103 blocked
// 10-12 May; provisional 1: one DOB line 11-13 May; DOB is channel room 501, hotel code
// 1234) working with the fake channel manager.
class PushChannel : public testing::Test {
  protected:
    PushChannel() {
        Exec(
            "UPDATE CONFIG SET OPTIONVALUE = '1' WHERE OPTIONNAME = 'ChannelManager';"
            "UPDATE CM_CHANNEL SET USR_HOTEL = 'hotel', PASS_HOTEL = 'secreto', "
            "KEY_RIZURU = 'clave';");
        SetTokenUrl(fake_.Url("/token"));
        SetIni("Host", fake_.host());
        SetIni("VerifyCertificate", "0");
    }

    void Exec(std::string_view sql) {
        auto att = db::Attachment::Attach(test::TestConnect(db_));
        db::RunScript(att, sql);
    }
    void SetTokenUrl(const std::string& url) {
        auto att = db::Attachment::Attach(test::TestConnect(db_));
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add("UPDATE CM_CHANNEL SET URL = :URL").SetString("URL", url).Execute();
        tx.Commit();
    }
    void SetIni(std::string_view key, std::string_view value) {
        ini_.IniServicio().WriteString("ChannelManager", key, value);
    }
    // Queues the push and waits until it has run.
    void Empujar(int reserva, bool provisional) {
        ActualizarChannel(servicios_, reserva, provisional);
        servicios_.Envios().EsperarVacia();
    }

    // The trace: the same lines in both logs, the channel log led by the banner.
    Lines Trace() const {
        Lines channel = log_.channel();
        if (channel.size() < kBanner.size() ||
            !std::equal(kBanner.begin(), kBanner.end(), channel.begin())) {
            ADD_FAILURE() << "the channel log does not start with the banner";
            return log_.service();
        }
        channel.erase(channel.begin(), channel.begin() + kBanner.size());
        EXPECT_EQ(log_.service(), channel);
        return channel;
    }
    // The days asked for with fetch_rooms_values, in order.
    Strings FetchedDays() const {
        Strings days;
        for (const auto& r : fake_.Requests()) {
            const std::string open = "</string></value></param><param><value><string>";
            if (r.body.find("fetch_rooms_values") == std::string::npos) continue;
            size_t a = r.body.rfind(open);
            days.push_back(r.body.substr(a + open.size(), 10));
        }
        return days;
    }

    test::TempDir dir_;
    test::TestCert cert_ = test::MakeTestCert(dir_.path() / "cert");
    FakeChannelManager fake_{cert_};
    test::RecordingLogger log_;
    fs::path db_ = SampleHotel();
    ServiceSettings ini_{dir_.path()};
    ServiciosHotel servicios_{log_, ini_, test::TestConnect(db_), 4};
};

// Cases of the tables below print as their names.
template <typename Case>
requires requires(Case c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Waits up to 10 s for cond.
template <typename F>
bool Eventually(F cond) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string Param(const std::string& v) {
    return "<param><value><string>" + v + "</string></value></param>";
}

TEST_F(PushChannel, LowersTheNightWhereTheChannelShowsMoreAndSendsTheExactRequests) {
    // 10 May: DOB 102 and 104 free. 11 May: the same, less the provisional line: 1.
    fake_.SetAvail(501, "10/05/2026", 5);
    fake_.SetAvail(501, "11/05/2026", 1);

    Empujar(1, false);

    const std::string fetch10 =
        "<methodCall><methodName>fetch_rooms_values</methodName><params>" + Param("tok-1") +
        Param("1234") + Param("10/05/2026") + Param("10/05/2026") +
        "<param><value><array><data><value><int>501</int></value></data></array></value>"
        "</param></params></methodCall>";
    const std::string update10 =
        "<methodCall><methodName>update_avail</methodName><params>" + Param("tok-1") +
        Param("1234") + Param("10/05/2026") +
        "<param><value><array><data><value><struct><member><name>id</name><value>501</value>"
        "</member><member><name>days</name><value><array><data><value><struct><member>"
        "<name>avail</name><value><int>2</int></value></member></struct></value></data>"
        "</array></value></member></struct></value></data></array></value></param></params>"
        "</methodCall>";
    Strings bodies;
    for (const auto& r : fake_.Requests()) bodies.push_back(r.body);
    ASSERT_EQ(bodies.size(), 5u);
    EXPECT_EQ(bodies[0], "<methodCall><methodName>acquire_token</methodName><params>" +
                             Param("hotel") + Param("secreto") + Param("clave") +
                             "</params></methodCall>");
    EXPECT_EQ(bodies[1], fetch10);
    EXPECT_EQ(bodies[2], update10);
    EXPECT_EQ(fake_.Methods()[3], "fetch_rooms_values");
    EXPECT_EQ(bodies[4], "<methodCall><methodName>release_token</methodName><params>" +
                             Param("tok-1") + "</params></methodCall>");

    EXPECT_EQ(fake_.Avail(501, "10/05/2026"), 2);
    EXPECT_EQ(fake_.Avail(501, "11/05/2026"), 1);
    EXPECT_EQ(fake_.Released(), Strings{"tok-1"});
    EXPECT_EQ(Trace(),
              (Lines{
                  {kInfo, "* Adquiriendo token de conexión (acquire_token)"},
                  {kInfo, "* Token adquirido: tok-1"},
                  {kInfo,
                   "* Disminuyendo disponibilidad en el channel manager para la habitación con "
                   "ID 501 para el día 10/05/2026"},
                  {kInfo, "* Modificando disponibilidad de la habitación 501 ||  (update_avail)"},
                  {kInfo, "* La disponibilidad para la habitación 501 se han modificado con éxito"},
                  {kInfo, "* Liberando token tok-1 (release_token)"},
                  {kInfo, "* Se ha liberado con éxito el token tok-1"},
              }));
}

struct NightCase {
    const char* name;
    const char* extra_sql;  // run before the push
    int channel;            // the channel's figure for 11 May 2026
    std::optional<int> sent;
};

class PushNight : public PushChannel, public testing::WithParamInterface<NightCase> {};

// Three more provisional DOB lines on 11 May leave the hotel 1 - 3 = -2 rooms.
constexpr const char* kOverbooked =
    "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, FECHAIN, FECHAOUT, ANULADA) "
    "VALUES (9, DATE '2026-05-11', DATE '2026-05-12', 'N');"
    "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, FECHAOUT) "
    "VALUES (9, 1, 'DOB', DATE '2026-05-11', DATE '2026-05-12');"
    "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, FECHAOUT) "
    "VALUES (9, 2, 'DOB', DATE '2026-05-11', DATE '2026-05-12');"
    "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, FECHAOUT) "
    "VALUES (9, 3, 'DOB', DATE '2026-05-11', DATE '2026-05-12');";

TEST_P(PushNight, SendsTheHotelCountOnlyWhenTheChannelShowsMore) {
    const NightCase& c = GetParam();
    if (*c.extra_sql) Exec(c.extra_sql);
    fake_.SetAvail(501, "10/05/2026", 0);
    fake_.SetAvail(501, "11/05/2026", c.channel);

    Empujar(1, false);

    EXPECT_EQ(FetchedDays(), (Strings{"10/05/2026", "11/05/2026"}));
    std::vector<int> sent;
    for (const auto& u : fake_.Updates()) {
        EXPECT_EQ(u.day, "11/05/2026");
        EXPECT_EQ(u.lcode, "1234");
        sent.push_back(u.avail);
    }
    EXPECT_EQ(sent, c.sent ? std::vector<int>{*c.sent} : std::vector<int>{});
    EXPECT_EQ(fake_.Released(), Strings{"tok-1"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PushNight,
    testing::Values(NightCase{"ChannelShowsMore", "", 3, 1},
                    NightCase{"ChannelShowsAsMany", "", 1, std::nullopt},
                    NightCase{"ChannelShowsFewer", "", 0, std::nullopt},
                    NightCase{"NegativeCountSentAsZero", kOverbooked, 4, 0},
                    NightCase{"NegativeCountAgainstAnEmptyChannel", kOverbooked, 0, std::nullopt},
                    // A failed fetch gives -1: a negative count must not go out then.
                    NightCase{"NegativeCountAgainstAFailedFetch", kOverbooked, -1, std::nullopt},
                    NightCase{"CancelledProvisionalsDoNotCount",
                              "UPDATE RESERVA_PROVISIONAL SET ANULADA = 'S';", 2, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Provisional 7 holds an IND line (channel room 502) for 20 May; firm 7 takes the suite
// (503) on 1 June.
constexpr const char* kReservas7 =
    "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, FECHAIN, FECHAOUT) "
    "VALUES (7, DATE '2026-05-20', DATE '2026-05-21');"
    "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
    "FECHAOUT) VALUES (7, 1, 'IND', DATE '2026-05-20', DATE '2026-05-21');"
    "INSERT INTO RESERVA_VESTORA (RESERVA_, FECHAIN, FECHAOUT, ANULADA) "
    "VALUES (7, DATE '2026-06-01', DATE '2026-06-02', 'N');"
    "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) "
    "VALUES (7, '301', DATE '2026-06-01', DATE '2026-06-02');";

// Each push covers its own reservation's room types and nights.
TEST_F(PushChannel, ProvisionalAndFirmReservationsPushTheirOwnRoomTypes) {
    Exec(kReservas7);
    fake_.SetAvail(502, "20/05/2026", 9);
    fake_.SetAvail(503, "01/06/2026", 9);

    Empujar(7, true);
    ASSERT_EQ(fake_.Updates().size(), 1u);
    EXPECT_EQ(fake_.Updates()[0].room, 502);
    EXPECT_EQ(fake_.Updates()[0].day, "20/05/2026");
    EXPECT_EQ(fake_.Updates()[0].avail, 1);  // 201, 202 less the line itself
    EXPECT_EQ(FetchedDays(), Strings{"20/05/2026"});

    Empujar(7, false);
    ASSERT_EQ(fake_.Updates().size(), 2u);
    EXPECT_EQ(fake_.Updates()[1].room, 503);
    EXPECT_EQ(fake_.Updates()[1].day, "01/06/2026");
    EXPECT_EQ(fake_.Updates()[1].avail, 0);
    EXPECT_EQ(fake_.Released(), (Strings{"tok-1", "tok-2"}));
}

// Beside the one-night IND web save of kReservas7 (provisional 7, 20 May), rows that hold
// no particular room: a firm line left without a room until check-in, a block without one.
// They take no room, so the push sends the free count of the booking engine's own
// GetHabitacionesLibresTipo, as it would without them.
struct RowWithoutRoomCase {
    const char* name;
    std::string sql;
    int sent;  // the IND figure for 20 May
};

constexpr const char* kFirmLineWithoutRoom =
    "INSERT INTO RESERVA_VESTORA (RESERVA_, FECHAIN, FECHAOUT, ANULADA) "
    "VALUES (8, DATE '2026-05-19', DATE '2026-05-22', 'N');"
    "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) "
    "VALUES (8, NULL, DATE '2026-05-19', DATE '2026-05-22');";
constexpr const char* kBlockWithoutRoom =
    "INSERT INTO BLOQUEO_HABITACION (HABITACION_, FECHA_INI, FECHA_FIN) "
    "VALUES (NULL, TIMESTAMP '2026-05-18 00:00:00', TIMESTAMP '2026-05-25 00:00:00');";
constexpr const char* kFirmLineOn201 =
    "INSERT INTO RESERVA_VESTORA (RESERVA_, FECHAIN, FECHAOUT, ANULADA) "
    "VALUES (9, DATE '2026-05-20', DATE '2026-05-21', NULL);"
    "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) "
    "VALUES (9, '201', DATE '2026-05-20', DATE '2026-05-21');";

class PushRowWithoutRoom : public PushChannel,
                           public testing::WithParamInterface<RowWithoutRoomCase> {
  protected:
    // GetHabitacionesLibresTipo's count for IND on the night, asked on 1 May.
    int BookingEngineCount(TDateTime night) {
        clock::SetNowForTesting(ToTimePoint(EncodeDate(2026, 5, 1)));
        auto att = db::Attachment::Attach(test::TestConnect(db_));
        db::Transaction tx(att);
        const int libres = webres::ContarHabitacionesLibres(tx, ini_, {{night, night + 1}, "IND", {}});
        clock::SetNowForTesting(std::nullopt);
        return libres;
    }
};

TEST_P(PushRowWithoutRoom, SendsTheBookingEnginesFreeCount) {
    const RowWithoutRoomCase& c = GetParam();
    Exec(kReservas7);
    Exec(c.sql);
    fake_.SetAvail(502, "20/05/2026", 9);

    Empujar(7, true);

    ASSERT_EQ(fake_.Updates().size(), 1u);
    EXPECT_EQ(fake_.Updates()[0].day, "20/05/2026");
    EXPECT_EQ(fake_.Updates()[0].avail, c.sent);
    EXPECT_EQ(BookingEngineCount(EncodeDate(2026, 5, 20)), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PushRowWithoutRoom,
    testing::Values(
        // 201 and 202 free, less the web save's line.
        RowWithoutRoomCase{"FirmLineWithoutRoom", kFirmLineWithoutRoom, 1},
        RowWithoutRoomCase{"BlockWithoutRoom", kBlockWithoutRoom, 1},
        RowWithoutRoomCase{"BothWithoutRoom",
                           std::string(kFirmLineWithoutRoom) + kBlockWithoutRoom, 1},
        // A room held beside them still counts as held.
        RowWithoutRoomCase{"FirmLineOnARoomBesideThem",
                           std::string(kFirmLineWithoutRoom) + kBlockWithoutRoom + kFirmLineOn201,
                           0}),
    [](const auto& info) { return std::string(info.param.name); });

struct QuietCase {
    const char* name;
    const char* sql;
    int reserva;
    bool banner;  // the push itself ran (and found nothing to do)
};

class PushQuiet : public PushChannel, public testing::WithParamInterface<QuietCase> {};

TEST_P(PushQuiet, SendsNothing) {
    const QuietCase& c = GetParam();
    if (*c.sql) Exec(c.sql);
    fake_.SetAvail(501, "10/05/2026", 5);

    Empujar(c.reserva, false);

    EXPECT_TRUE(fake_.Requests().empty());
    EXPECT_TRUE(log_.service().empty());
    EXPECT_EQ(log_.channel(), c.banner ? kBanner : Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PushQuiet,
    testing::Values(
        QuietCase{"FailedSaveNumberZero", "", 0, false},
        QuietCase{"ChannelManagerZero",
                  "UPDATE CONFIG SET OPTIONVALUE = '0' WHERE OPTIONNAME = 'ChannelManager';", 1,
                  false},
        QuietCase{"ChannelManagerMissing",
                  "DELETE FROM CONFIG WHERE OPTIONNAME = 'ChannelManager';", 1, false},
        QuietCase{"ReceptionTypeTwo", "UPDATE CM_CHANNEL SET TIPO_RECEPCION = 2;", 1, false},
        QuietCase{"RoomTypeWithoutChannelRoom", "DELETE FROM CM_HABITACION;", 1, true},
        QuietCase{"UnknownReservation", "", 99, true}),
    [](const auto& info) { return std::string(info.param.name); });

// How a push ends: done; ended on an error that another try would meet again, logged as
// such; or waiting for another try, as the channel manager's outage (no answer) or alone
// (the channel manager refused it), logged once.
enum class Ends { kDone, kError, kOutage, kAlone };

struct FailureCase {
    const char* name;
    const char* method;
    Failure failure;
    Strings methods;   // what reached the channel manager
    Strings released;  // tokens it released
    Ends ends;
    const char* why = "";  // what the last line gives as the reason
};

class PushFailure : public PushChannel, public testing::WithParamInterface<FailureCase> {};

TEST_P(PushFailure, EndsQuietlyForTheCallerAndReleasesTheTokenInUse) {
    const FailureCase& c = GetParam();
    fake_.SetAvail(501, "10/05/2026", 5);
    fake_.SetAvail(501, "11/05/2026", 5);
    fake_.Fail(c.method, c.failure);

    Empujar(1, false);

    EXPECT_EQ(fake_.Methods(), c.methods);
    EXPECT_EQ(fake_.Released(), c.released);
    const Lines trace = Trace();
    ASSERT_FALSE(trace.empty());
    const Line& last = trace.back();
    const auto ends_with = [&](const std::string& prefix) {
        return last.nivel == kError && last.texto.starts_with(prefix);
    };
    EXPECT_EQ(ends_with(kErrorPush), c.ends == Ends::kError) << last;
    EXPECT_EQ(ends_with(kCaida), c.ends == Ends::kOutage) << last;
    EXPECT_EQ(ends_with(kSolo), c.ends == Ends::kAlone) << last;
    EXPECT_NE(last.texto.find(c.why), std::string::npos) << last;
    const bool waits = c.ends == Ends::kOutage || c.ends == Ends::kAlone;
    EXPECT_EQ(test::LeerFichero(dir_.path() / "EnviosPendientes.txt").empty(), !waits);
}

const Strings kAcquire = {"acquire_token"};
const Strings kFetchFails = {"acquire_token", "fetch_rooms_values", "release_token"};
const Strings kUpdateFails = {"acquire_token", "fetch_rooms_values", "update_avail",
                              "release_token"};
const Strings kAll = {"acquire_token", "fetch_rooms_values", "update_avail",
                      "fetch_rooms_values", "update_avail", "release_token"};

INSTANTIATE_TEST_SUITE_P(
    Cases, PushFailure,
    testing::Values(
        // Only an XML-RPC result or fault is an answer.
        FailureCase{"GarbageToken", "acquire_token", Failure::kGarbage, kAcquire, {},
                    Ends::kOutage, "respuesta de tipo text/html, no XML"},
        FailureCase{"EmptyToken", "acquire_token", Failure::kEmptyBody, kAcquire, {},
                    Ends::kOutage, ": respuesta vacía. "},
        FailureCase{"FetchMaintenancePage", "fetch_rooms_values", Failure::kMaintenance,
                    kFetchFails, {"tok-1"}, Ends::kOutage, "respuesta de tipo text/html, no XML"},
        FailureCase{"FetchCutShort", "fetch_rooms_values", Failure::kTruncated, kFetchFails,
                    {"tok-1"}, Ends::kOutage, "respuesta XML no válida: "},
        FailureCase{"UpdateOfAnotherType", "update_avail", Failure::kWrongType, kUpdateFails,
                    {"tok-1"}, Ends::kOutage, "respuesta de tipo text/plain, no XML"},
        // The push's requests share a connection: libcurl sends a request again, once, on a
        // new one when the one it reused closes before any reply.
        FailureCase{"FetchDropped",
                    "fetch_rooms_values",
                    Failure::kDrop,
                    {"acquire_token", "fetch_rooms_values", "fetch_rooms_values",
                     "release_token"},
                    {"tok-1"},
                    Ends::kOutage},
        FailureCase{"UpdateGarbage", "update_avail", Failure::kGarbage, kUpdateFails, {"tok-1"},
                    Ends::kOutage},
        FailureCase{"UpdateHttpError", "update_avail", Failure::kHttpError, kUpdateFails,
                    {"tok-1"}, Ends::kOutage},
        FailureCase{"ReleaseGarbage", "release_token", Failure::kGarbage, kAll, {},
                    Ends::kOutage},
        // Whatever fails once the request is under way may pass.
        FailureCase{"TokenWithoutStatusLine", "acquire_token", Failure::kNoStatusLine, kAcquire,
                    {}, Ends::kOutage, "Received HTTP/0.9 when not allowed"},
        FailureCase{"FetchAnsweredWithoutStatusLineOrHeader", "fetch_rooms_values",
                    Failure::kBareBody, kFetchFails, {"tok-1"}, Ends::kOutage, "HTTP/0.9"},
        FailureCase{"FetchHuge", "fetch_rooms_values", Failure::kHugeUnannounced, kFetchFails,
                    {"tok-1"}, Ends::kOutage, "respuesta de más de 8 MB"},
        // A fault or an error status refuses the push: the others' nights go on, the token
        // is released, and the push waits alone.
        FailureCase{"FetchFault",
                    "fetch_rooms_values",
                    Failure::kFault,
                    {"acquire_token", "fetch_rooms_values", "fetch_rooms_values",
                     "release_token"},
                    {"tok-1"},
                    Ends::kAlone,
                    "fetch_rooms_values respondió con un fallo XML-RPC: parse error"},
        FailureCase{"TokenRefused", "acquire_token", Failure::kStatus,
                    {"acquire_token", "release_token"}, {}, Ends::kAlone,
                    "acquire_token respondió con el error 1: fallo simulado"},
        FailureCase{"UpdateInvalidToken", "update_avail", Failure::kInvalidToken, kAll, {"tok-1"},
                    Ends::kAlone, "update_avail respondió con el error -100: Invalid token"},
        // A refused release leaves nothing undone.
        FailureCase{"ReleaseRefused", "release_token", Failure::kStatus, kAll, {}, Ends::kDone,
                    "* fallo simulado"}),
    [](const auto& info) { return std::string(info.param.name); });

// The database's own count of free rooms of the sample hotel's doubles on a night.
int FreeDoubles(const fs::path& db, TDateTime night) {
    auto att = db::Attachment::Attach(test::TestConnect(db));
    db::Transaction tx(att);
    return std::max(HabitacionesLibres(tx, "DOB", night, night + 1), 0);
}

// A call answered, for a while, with a refusal or with no answer: the push waits (on its
// own back-off when refused, on the outage's when not answered), and a try that fails again
// as logged writes nothing. Once the fault passes the push reaches the channel manager,
// which then holds the database's free count on every night, and every token it gave out
// is released.
struct WaitCase {
    const char* name;
    const char* method;
    Failure failure;
    bool alone;                      // refused (else no answer: an outage)
    const char* why;                 // the reason the log gives
    std::optional<Line> reply_line;  // the call's own line for the reply
};

// The pushes' queue on the test's own clock, with the service's own waits (30 s, twice as
// long each time, up to 10 minutes): a push is tried again only when the test moves it.
class PushOnTheTestsClock : public PushChannel {
  protected:
    void Avanzar(std::chrono::seconds d) {
        reloj_.Avanzar(d);
        en_reloj_.Envios().Despertar();
        en_reloj_.Envios().EsperarVacia();
    }
    // The tries so far: each begins with a token.
    long Tries() const {
        const Strings m = fake_.Methods();
        return std::count(m.begin(), m.end(), "acquire_token");
    }

    test::RelojFalso reloj_;
    ServiciosHotel en_reloj_{log_, ini_, test::TestConnect(db_), 4, {}, reloj_.Reloj()};
};

class PushWaits : public PushOnTheTestsClock, public testing::WithParamInterface<WaitCase> {};

TEST_P(PushWaits, UntilTheFaultPassesAndThenLeavesEveryNightAtTheDatabasesCount) {
    using namespace std::chrono_literals;
    const WaitCase& c = GetParam();
    const auto count = [](const Lines& lines, auto match) {
        return std::count_if(lines.begin(), lines.end(), match);
    };
    fake_.SetAvail(501, "10/05/2026", 5);
    fake_.SetAvail(501, "11/05/2026", 5);
    fake_.Fail(c.method, c.failure);

    ActualizarChannel(en_reloj_, 1, false);
    en_reloj_.Envios().EsperarVacia();
    const Lines first = log_.service();
    Avanzar(30s);
    Avanzar(60s);
    EXPECT_EQ(Tries(), 3) << "tried again at 30 s and 90 s";
    if (c.alone) {
        EXPECT_EQ(log_.service(), first) << "a try that fails again as logged writes nothing";
    }
    fake_.Fail(c.method, Failure::kNone);
    Avanzar(120s);

    EXPECT_EQ(fake_.Avail(501, "10/05/2026"), FreeDoubles(db_, EncodeDate(2026, 5, 10)));
    EXPECT_EQ(fake_.Avail(501, "11/05/2026"), FreeDoubles(db_, EncodeDate(2026, 5, 11)));
    EXPECT_EQ(test::LeerFichero(dir_.path() / "EnviosPendientes.txt"), "");
    Strings tokens;  // every one the channel manager handed out
    for (int i = 1; i <= fake_.Issued(); ++i) tokens.push_back("tok-" + std::to_string(i));
    EXPECT_FALSE(tokens.empty());
    EXPECT_EQ(fake_.Released(), tokens);

    const Lines log = log_.service();
    const auto starts = [](const std::string& prefix) {
        return [prefix](const Line& l) { return l.nivel == kError && l.texto.starts_with(prefix); };
    };
    EXPECT_EQ(count(log, starts(kSolo)), c.alone ? 1 : 0);
    EXPECT_EQ(count(log, starts(kCaida)), c.alone ? 0 : 1);
    EXPECT_EQ(count(log, starts(kErrorPush)), 0);
    const auto reason = std::find_if(log.begin(), log.end(), starts(c.alone ? kSolo : kCaida));
    ASSERT_NE(reason, log.end());
    EXPECT_NE(reason->texto.find(c.why), std::string::npos) << *reason;
    if (c.reply_line) {
        const auto is_reply = [&](const Line& l) { return l == *c.reply_line; };
        EXPECT_GT(count(first, is_reply), 0);
        EXPECT_EQ(count(log, is_reply), count(first, is_reply)) << "written at the first try only";
    }
}

const Line kInvalidToken{kError, "* Invalid token"};
const Line kFetchMalformed{kError, "Petición XML \"fetch_rooms_values\" mal construida"};

INSTANTIATE_TEST_SUITE_P(
    Cases, PushWaits,
    testing::Values(
        WaitCase{"FetchInvalidToken", "fetch_rooms_values", Failure::kInvalidToken, true,
                 "fetch_rooms_values respondió con el error -100: Invalid token", kInvalidToken},
        WaitCase{"UpdateInvalidToken", "update_avail", Failure::kInvalidToken, true,
                 "update_avail respondió con el error -100: Invalid token", kInvalidToken},
        WaitCase{"FetchFault", "fetch_rooms_values", Failure::kFault, true,
                 "fetch_rooms_values respondió con un fallo XML-RPC: parse error",
                 kFetchMalformed},
        WaitCase{"FetchOddFault", "fetch_rooms_values", Failure::kOddFault, true,
                 "fetch_rooms_values respondió con un fallo XML-RPC: Invalid token",
                 kFetchMalformed},
        WaitCase{"TokenRefused", "acquire_token", Failure::kStatus, true,
                 "acquire_token respondió con el error 1: fallo simulado",
                 Line{kError, "* fallo simulado"}},
        WaitCase{"TokenWithoutStatusLine", "acquire_token", Failure::kNoStatusLine, false,
                 "Received HTTP/0.9 when not allowed", std::nullopt},
        WaitCase{"FetchWithoutStatusLine", "fetch_rooms_values", Failure::kNoStatusLine, false,
                 "Received HTTP/0.9 when not allowed", std::nullopt},
        // The channel manager took each update and its answer came without a status line:
        // the next try finds that night lowered already.
        WaitCase{"UpdateAnsweredWithoutStatusLineOrHeader", "update_avail", Failure::kBareBody,
                 false, "Received HTTP/0.9 when not allowed", std::nullopt},
        WaitCase{"FetchHuge", "fetch_rooms_values", Failure::kHuge, false,
                 "respuesta de más de 8 MB", std::nullopt},
        WaitCase{"FetchHugeEndedByTheClose", "fetch_rooms_values", Failure::kHugeUnannounced,
                 false, "respuesta de más de 8 MB", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Credentials that the channel manager refuses never pass by themselves: the push is tried
// again on its own back-off, at most every 10 minutes, with one line for the reason, and
// gets through at the first try after the administrator fixes them.
TEST_F(PushOnTheTestsClock, RefusedCredentialsAreTriedEveryTenMinutesAtMostLoggedOnceAndHeal) {
    using namespace std::chrono_literals;
    fake_.SetCredentials("hotel", "otra", "clave");
    fake_.SetAvail(501, "10/05/2026", 5);

    ActualizarChannel(en_reloj_, 1, false);
    en_reloj_.Envios().EsperarVacia();
    const Lines first = log_.service();
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(Lines(first.begin(), first.end() - 1),
              (Lines{{kInfo, "* Adquiriendo token de conexión (acquire_token)"},
                     {kError, "* Se ha producido un error en la petición de token: "},
                     {kError, "* Credenciales no válidas"},
                     {kInfo, "* Liberando token -1 (release_token)"},
                     {kError, "* Se ha producido un error en la liberación del token -1"},
                     {kError, "* Token no válido"}}));
    EXPECT_TRUE(first.back().texto.starts_with(kSolo)) << first.back();
    EXPECT_TRUE(first.back().texto.ends_with(
        "): acquire_token respondió con el error 1: Credenciales no válidas. Se reintentará más "
        "tarde."))
        << first.back();

    long expected = 1;
    for (const auto wait : {30s, 60s, 120s, 240s, 480s, 600s, 600s, 600s}) {
        Avanzar(wait - 1s);
        EXPECT_EQ(Tries(), expected) << "tried again before " << wait.count() << " s";
        Avanzar(1s);
        EXPECT_EQ(Tries(), ++expected) << "not tried again after " << wait.count() << " s";
    }
    EXPECT_EQ(log_.service(), first);

    fake_.SetCredentials("hotel", "secreto", "clave");
    Avanzar(600s);
    EXPECT_EQ(fake_.Avail(501, "10/05/2026"), FreeDoubles(db_, EncodeDate(2026, 5, 10)));
    EXPECT_EQ(fake_.Released(), Strings{"tok-1"});
    EXPECT_EQ(test::LeerFichero(dir_.path() / "EnviosPendientes.txt"), "");
    const Lines log = log_.service();
    ASSERT_GT(log.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), log.begin()));
    EXPECT_EQ(log.back(), (Line{kInfo, "* Se ha liberado con éxito el token tok-1"}));
}

// An address that cannot be used (the settings' Host, CM_CHANNEL.URL) is the
// administrator's slip, as wrong credentials are: nothing is sent, no token is taken, the
// push waits alone with one line for the reason, and gets through once the address is
// fixed. "%h" stands for the fake's host:port.
struct AddressCase {
    const char* name;
    const char* host;       // the settings' Host; "" keeps the fake's
    const char* token_url;  // CM_CHANNEL.URL; "" keeps the fake's
};

class PushToABadAddress : public PushOnTheTestsClock,
                          public testing::WithParamInterface<AddressCase> {
  protected:
    std::string Expand(std::string text) const {
        if (const size_t at = text.find("%h"); at != std::string::npos) {
            text.replace(at, 2, fake_.host());
        }
        return text;
    }
};

TEST_P(PushToABadAddress, WaitsWithoutATokenAndGoesThroughOnceItIsFixed) {
    using namespace std::chrono_literals;
    const AddressCase& c = GetParam();
    fake_.SetAvail(501, "10/05/2026", 5);
    if (*c.host) SetIni("Host", Expand(c.host));
    if (*c.token_url) SetTokenUrl(Expand(c.token_url));

    ActualizarChannel(en_reloj_, 1, false);
    en_reloj_.Envios().EsperarVacia();
    const Lines first = log_.service();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].nivel, kError);
    EXPECT_TRUE(first[0].texto.starts_with(kSolo)) << first[0];
    EXPECT_NE(first[0].texto.find("dirección no válida"), std::string::npos) << first[0];
    Avanzar(30s);
    Avanzar(60s);
    EXPECT_EQ(log_.service(), first) << "tried again as logged: nothing more";
    EXPECT_TRUE(fake_.Requests().empty());
    EXPECT_NE(test::LeerFichero(dir_.path() / "EnviosPendientes.txt"), "");

    SetIni("Host", fake_.host());
    SetTokenUrl(fake_.Url("/token"));
    Avanzar(120s);
    EXPECT_EQ(fake_.Avail(501, "10/05/2026"), FreeDoubles(db_, EncodeDate(2026, 5, 10)));
    EXPECT_EQ(fake_.Released(), Strings{"tok-1"});
    EXPECT_EQ(test::LeerFichero(dir_.path() / "EnviosPendientes.txt"), "");
    for (const Line& l : log_.service()) {
        EXPECT_FALSE(l.texto.starts_with(kErrorPush)) << l;
        EXPECT_FALSE(l.texto.starts_with("El channel manager vuelve a responder")) << l;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PushToABadAddress,
    testing::Values(AddressCase{"PortOneDigitTooLong", "%h0", ""},
                    AddressCase{"BlankInTheHost", "cm example", ""},
                    AddressCase{"BareIpv6", "::1", ""},
                    AddressCase{"TokenUrlWithATrailingBlank", "", "https://%h/token "},
                    AddressCase{"TokenUrlOfAnotherScheme", "", "ftp://%h/token"}),
    [](const auto& info) { return std::string(info.param.name); });

// Pushes wait for an outage of the endpoint (the token's address answers), the Host is
// then mistyped and corrected: none ends, no token is left unreleased, the outage is not
// said to be over until a push gets through, and then every reservation reaches the
// channel manager.
TEST_F(PushOnTheTestsClock, AMistypedHostDuringAnOutageLosesNoPush) {
    using namespace std::chrono_literals;
    Exec(kReservas7);
    fake_.SetAvail(501, "10/05/2026", 5);
    fake_.SetAvail(502, "20/05/2026", 9);
    fake_.SetAvail(503, "01/06/2026", 9);
    fake_.Fail("fetch_rooms_values", Failure::kDrop);
    ActualizarChannel(en_reloj_, 1, false);
    ActualizarChannel(en_reloj_, 7, true);
    en_reloj_.Envios().EsperarVacia();

    SetIni("Host", fake_.host() + "0");
    fake_.Fail("fetch_rooms_values", Failure::kNone);
    ActualizarChannel(en_reloj_, 7, false);
    en_reloj_.Envios().EsperarVacia();
    for (const auto wait : {30s, 60s, 120s, 240s, 480s, 600s}) Avanzar(wait);
    const auto vuelve = [this] {
        const Lines log = log_.service();
        return std::count_if(log.begin(), log.end(), [](const Line& l) {
            return l.texto.starts_with("El channel manager vuelve a responder");
        });
    };
    EXPECT_EQ(vuelve(), 0) << "nothing got through";
    EXPECT_TRUE(fake_.Updates().empty());

    SetIni("Host", fake_.host());
    Avanzar(600s);
    Avanzar(600s);
    EXPECT_EQ(fake_.Avail(501, "10/05/2026"), FreeDoubles(db_, EncodeDate(2026, 5, 10)));
    EXPECT_EQ(fake_.Avail(502, "20/05/2026"), 1);
    EXPECT_EQ(fake_.Avail(503, "01/06/2026"), 0);
    EXPECT_EQ(test::LeerFichero(dir_.path() / "EnviosPendientes.txt"), "");
    Strings tokens;
    for (int i = 1; i <= fake_.Issued(); ++i) tokens.push_back("tok-" + std::to_string(i));
    EXPECT_EQ(fake_.Released(), tokens);
    EXPECT_EQ(vuelve(), 1);
    for (const Line& l : log_.service()) EXPECT_FALSE(l.texto.starts_with(kErrorPush)) << l;
}

// The endpoint down while the token's address answers: the first try's token cannot be
// released, and the later tries release it first rather than ask for one more each. Once
// the endpoint answers, that token is released and the push gets through.
TEST_F(PushOnTheTestsClock, TriesWhileTheEndpointIsDownLeaveOneTokenOpenAndReleaseItOnceBack) {
    using namespace std::chrono_literals;
    fake_.Fail("fetch_rooms_values", Failure::kDrop);
    fake_.Fail("release_token", Failure::kDrop);
    fake_.SetAvail(501, "10/05/2026", 5);

    ActualizarChannel(en_reloj_, 1, false);
    en_reloj_.Envios().EsperarVacia();
    for (const auto wait : {30s, 60s, 120s, 240s}) Avanzar(wait);
    EXPECT_EQ(fake_.Issued(), 1);
    EXPECT_TRUE(fake_.Released().empty());

    fake_.Fail("fetch_rooms_values", Failure::kNone);
    fake_.Fail("release_token", Failure::kNone);
    Avanzar(480s);
    EXPECT_EQ(fake_.Avail(501, "10/05/2026"), FreeDoubles(db_, EncodeDate(2026, 5, 10)));
    EXPECT_EQ(fake_.Released(), (Strings{"tok-1", "tok-2"}));
    EXPECT_EQ(test::LeerFichero(dir_.path() / "EnviosPendientes.txt"), "");
}

// A channel manager that refuses connections: the push stays and is tried again, the log
// says once that it is out of reach (not once per try), and once it listens again the
// push reaches it and the log says so.
TEST_F(PushChannel, AChannelManagerOutOfReachIsLoggedOnceAndGetsThePushOnceItIsBack) {
    using namespace std::chrono_literals;
    std::string down_host;
    {
        FakeChannelManager gone(cert_);
        down_host = gone.host();
    }
    SetIni("Host", down_host);
    SetTokenUrl("https://" + down_host + "/token");
    fake_.SetAvail(501, "10/05/2026", 5);
    ServiciosHotel servicios(log_, ini_, test::TestConnect(db_), 4,
                             {.primera = 50ms, .maxima = 200ms});

    ActualizarChannel(servicios, 1, false);
    servicios.Envios().EsperarVacia();
    ASSERT_TRUE(Eventually([&] { return log_.service().size() >= 4; }));  // tried again
    SetIni("Host", fake_.host());
    SetTokenUrl(fake_.Url("/token"));
    ASSERT_TRUE(Eventually([&] { return fake_.Avail(501, "10/05/2026") == 2; }));
    servicios.Envios().EsperarVacia();

    long tries = 0, outages = 0, backs = 0;
    for (const Line& l : log_.service()) {
        tries += l == Line{kInfo, "* Adquiriendo token de conexión (acquire_token)"};
        outages += l.nivel == kError && l.texto.rfind(kCaida, 0) == 0;
        backs += l == Line{kInfo, "El channel manager vuelve a responder. Envíos pendientes: 0"};
        EXPECT_NE(l.texto.rfind(kErrorPush, 0), 0u) << l;
    }
    EXPECT_GE(tries, 3);
    EXPECT_EQ(outages, 1);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(fake_.Released(), Strings{"tok-1"});
}

// The database of a push cannot be opened for a while (its file moved away and back, a
// server restarting): the push waits for it as for the channel manager, is logged once,
// and reaches the channel manager once the file is there.
TEST_F(PushChannel, APushThatCannotOpenTheDatabaseWaitsForItAndReachesTheChannelManager) {
    using namespace std::chrono_literals;
    fake_.SetAvail(501, "10/05/2026", 5);
    ServiciosHotel servicios(log_, ini_, std::nullopt, 4, {.primera = 50ms, .maxima = 100ms});
    const fs::path movida = dir_.path() / "movida.fdb";
    ActualizarChannel(servicios, test::TestConnect(movida), 1);
    servicios.Envios().EsperarVacia();
    std::this_thread::sleep_for(400ms);  // several tries, each meeting the missing file
    fs::copy_file(db_, movida);
    ASSERT_TRUE(Eventually([&] { return fake_.Avail(501, "10/05/2026") == 2; }));
    servicios.Envios().EsperarVacia();

    long avisos = 0;
    for (const Line& l : log_.service()) {
        const bool aviso = l.texto.starts_with(kSolo);
        avisos += aviso;
        if (aviso) {
            EXPECT_NE(l.texto.find("I/O error"), std::string::npos) << l;
        }
        EXPECT_FALSE(l.texto.starts_with(kErrorPush)) << l;
        EXPECT_FALSE(l.texto.starts_with(kCaida)) << l;
    }
    EXPECT_EQ(avisos, 1);
    EXPECT_EQ(fake_.Released(), Strings{"tok-1"});
    EXPECT_EQ(test::LeerFichero(dir_.path() / "EnviosPendientes.txt"), "");
}

TEST_F(PushChannel, UnverifiableCertificateIsRefusedUnlessVerificationIsOff) {
    ini_.IniServicio().WriteString("ChannelManager", "VerifyCertificate", "1");

    Empujar(1, false);

    EXPECT_TRUE(fake_.Requests().empty());
    const Lines trace = Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().nivel, kError);
}

// Saves of one reservation while its push waits its turn, from the booking engine and from
// the staff app on the same database: the one push reads them all when it runs.
TEST_F(PushChannel, SavesOfAReservationWhosePushWaitsMakeNoSecondPush) {
    fake_.SetAvail(501, "10/05/2026", 5);
    // A save of reservation 1 that has journalled its push and not yet committed holds it.
    ColaEnvios::Retenido abierta = AnotarEnvio(servicios_, 1, false);
    std::thread other([this] { ActualizarChannel(servicios_, 1, false); });
    ActualizarChannel(servicios_, 1, false);
    ActualizarChannel(servicios_, test::TestConnect(db_), 1);
    other.join();
    abierta.Soltar();
    servicios_.Envios().EsperarVacia();

    EXPECT_EQ(fake_.Released(), Strings{"tok-1"});
    EXPECT_EQ(fake_.Avail(501, "10/05/2026"), 2);
    for (const auto& line : log_.service()) EXPECT_EQ(line.nivel, kInfo) << line;
}

TEST_F(PushChannel, NoHotelDatabaseIsLoggedNotThrown) {
    ServiciosHotel sin_bd(log_, ini_, std::nullopt);
    ActualizarChannel(sin_bd, 1, false);
    sin_bd.Envios().EsperarVacia();
    ASSERT_EQ(log_.service().size(), 1u);
    EXPECT_EQ(log_.service()[0].texto.rfind(kErrorPush, 0), 0u);
    EXPECT_EQ(log_.service(), log_.channel());
}

TEST_F(PushChannel, CountsTheRoomsAsTheyAreWhenThePushRunsNotWhenItWasQueued) {
    fake_.SetAvail(501, "10/05/2026", 5);
    ColaEnvios::Retenido abierta = AnotarEnvio(servicios_, 1, false);
    // Committed while the push waits its turn: 10 May is left with one double, not two.
    Exec(
        "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, FECHAIN, FECHAOUT, ANULADA) "
        "VALUES (9, DATE '2026-05-10', DATE '2026-05-11', 'N');"
        "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
        "FECHAOUT) VALUES (9, 1, 'DOB', DATE '2026-05-10', DATE '2026-05-11');");
    abierta.Soltar();
    servicios_.Envios().EsperarVacia();
    EXPECT_EQ(fake_.Avail(501, "10/05/2026"), 1);
}

// A staff call's chosen database need not be the one of BD: the push opens the one named.
TEST_F(PushChannel, PushOfAChosenDatabaseReadsThatDatabase) {
    fake_.SetAvail(501, "10/05/2026", 5);
    ServiciosHotel sin_bd(log_, ini_, std::nullopt);
    ActualizarChannel(sin_bd, test::TestConnect(db_), 1);
    sin_bd.Envios().EsperarVacia();
    EXPECT_EQ(fake_.Avail(501, "10/05/2026"), 2);
    EXPECT_EQ(fake_.Released(), Strings{"tok-1"});
}

// A channel manager that takes the connection and never answers: the callers go on at
// once, and a stop neither waits out the time-outs nor runs what was still queued; the
// push it cuts short is logged as put off, not as failed, and while it waits it holds no
// attachment of the hotel database (it read what it sends before). The next start, with a
// channel manager that answers, pushes all three, the one cut short first.
TEST_F(PushChannel, AStuckChannelManagerHoldsUpNeitherTheCallersNorTheStopAndLosesNoPush) {
    using std::chrono::steady_clock;
    Exec(kReservas7);
    test::ServidorMudo mudo;
    const std::string host = "127.0.0.1:" + std::to_string(mudo.puerto());
    SetIni("Host", host);
    SetTokenUrl("https://" + host + "/token");
    auto servicios = std::make_unique<ServiciosHotel>(log_, ini_, test::TestConnect(db_), 4);

    const auto inicio = steady_clock::now();
    ActualizarChannel(*servicios, 1, false);
    ASSERT_TRUE(Eventually([&] { return !log_.service().empty(); }));  // on the network
    ActualizarChannel(*servicios, 7, true);                            // queued
    ActualizarChannel(*servicios, 7, false);
    EXPECT_LT(steady_clock::now() - inicio, std::chrono::seconds(5));
    {
        auto monitor = db::Attachment::Attach(test::TestConnect(db_));
        EXPECT_EQ(test::OtrasConexiones(monitor), 0);
    }

    const auto parada = steady_clock::now();
    servicios.reset();
    EXPECT_LT(steady_clock::now() - parada, std::chrono::seconds(5));

    const Lines log = log_.service();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], (Line{kInfo, "* Adquiriendo token de conexión (acquire_token)"}));
    EXPECT_EQ(log[1], (Line{kInfo, kAplazado}));  // the push on the network, cut short
    EXPECT_EQ(log[2], (Line{kInfo,
                            "El servicio se detiene con 3 envíos al channel manager "
                            "pendientes; se harán al arrancar de nuevo."}));
    EXPECT_TRUE(fake_.Requests().empty());

    SetIni("Host", fake_.host());
    SetTokenUrl(fake_.Url("/token"));
    ServiciosHotel despues(log_, ini_, test::TestConnect(db_), 4);
    ReanudarEnvios(despues);
    despues.Envios().EsperarVacia();
    EXPECT_EQ(FetchedDays(), (Strings{"10/05/2026", "11/05/2026", "20/05/2026", "01/06/2026"}));
    EXPECT_EQ(fake_.Released(), (Strings{"tok-1", "tok-2", "tok-3"}));
}

// Provisional reservation `numero`: one DOB line over `noches` nights from desde.
std::string ReservaLarga(int numero, TDateTime desde, int noches) {
    const auto fecha = [](TDateTime d) { return "DATE '" + FormatDateTime("yyyy-mm-dd", d) + "'"; };
    const std::string n = std::to_string(numero);
    return "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, FECHAIN, FECHAOUT, ANULADA) VALUES (" +
           n + ", " + fecha(desde) + ", " + fecha(desde + noches) +
           ", 'N');"
           "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
           "FECHAOUT) VALUES (" +
           n + ", 1, 'DOB', " + fecha(desde) + ", " + fecha(desde + noches) + ");";
}

class PushLargo : public PushChannel {
  protected:
    void Noches(TDateTime desde, int noches) {
        for (int i = 0; i < noches; ++i) {
            fake_.SetAvail(501, FormatDateTime("dd/mm/yyyy", desde + i), 9);
        }
    }
    // Every night from desde on holds the database's free count at the channel manager.
    void EsperarCuentas(TDateTime desde, int noches) {
        for (int i = 0; i < noches; ++i) {
            EXPECT_EQ(fake_.Avail(501, FormatDateTime("dd/mm/yyyy", desde + i)),
                      FreeDoubles(db_, desde + i))
                << FormatDateTime("dd/mm/yyyy", desde + i);
        }
    }

    const TDateTime julio_ = EncodeDate(2026, 7, 1);
};

// Tokens good for 40 calls: a 60-night push meets "Invalid token" part way, gets a new
// token and goes on from the night it reached, and is done at its first try.
TEST_F(PushLargo, ATokenThatStopsWorkingPartWayIsReplacedAndThePushGoesOn) {
    Exec(ReservaLarga(20, julio_, 60));
    Noches(julio_, 60);
    fake_.TokenUses(40);

    Empujar(20, true);

    EsperarCuentas(julio_, 60);
    EXPECT_EQ(fake_.Updates().size(), 60u);
    EXPECT_EQ(test::LeerFichero(dir_.path() / "EnviosPendientes.txt"), "");
    EXPECT_EQ(fake_.Issued(), 3);  // 20 nights each, the last token released
    EXPECT_EQ(fake_.Released(), Strings{"tok-3"});
    long tomadas = 0;
    for (const Line& l : log_.service()) {
        EXPECT_FALSE(l.texto.starts_with(kSolo)) << l;
        EXPECT_FALSE(l.texto.starts_with(kErrorPush)) << l;
        tomadas += l == Line{kInfo, "* La disponibilidad para la habitación 501 se han modificado "
                                    "con éxito"};
    }
    EXPECT_EQ(tomadas, 60) << "a change the channel manager took is always logged";
}

// A 200-night push whose every update the channel manager refuses: its first try writes
// the first lines of its trace, a line telling how many it leaves out, and the night it
// ended on, not four lines per night (every start of the service tries it afresh).
TEST_F(PushLargo, ALongRefusedPushWritesAShortTrace) {
    Exec(ReservaLarga(20, julio_, 200));
    Noches(julio_, 200);
    fake_.Fail("update_avail", Failure::kStatus);

    Empujar(20, true);

    EXPECT_EQ(fake_.Methods().size(), 402u);
    const Lines trace = Trace();
    EXPECT_LT(trace.size(), 120u);
    const auto omitidas = std::find_if(trace.begin(), trace.end(), [](const Line& l) {
        return l.texto.starts_with("* (") && l.texto.ends_with(" líneas de la traza de este envío no se escriben)");
    });
    ASSERT_NE(omitidas, trace.end());
    const Line ultima_noche{kInfo,
                            "* Disminuyendo disponibilidad en el channel manager para la "
                            "habitación con ID 501 para el día " +
                                FormatDateTime("dd/mm/yyyy", julio_ + 199)};
    EXPECT_NE(std::find(omitidas, trace.end(), ultima_noche), trace.end());
    EXPECT_TRUE(trace.back().texto.starts_with(kSolo)) << trace.back();
}

// A push of 150 nights and a one-night push saved after it has started: the short one is
// done long before the long one, which goes on meanwhile; and a night the short one has
// lowered gets no older count from the long one, which reads each night's count when it
// sends it: every night ends at the database's count. Each push keeps one connection.
TEST_F(PushLargo, ALongPushSharesTheChannelManagerAndSendsNoOlderCount) {
    Exec(ReservaLarga(20, julio_, 150));
    Noches(julio_, 150);
    fake_.Delay(std::chrono::milliseconds(1));
    ActualizarChannel(servicios_, 20, true);
    ASSERT_TRUE(Eventually([&] { return fake_.Updates().size() >= 10; }));
    const TDateTime noche = julio_ + 120;
    Exec(ReservaLarga(21, noche, 1));
    ActualizarChannel(servicios_, 21, true);
    servicios_.Envios().EsperarVacia();

    EXPECT_EQ(fake_.Released(), (Strings{"tok-2", "tok-1"}));
    const auto updates = fake_.Updates();
    const auto corta = std::find_if(updates.begin(), updates.end(),
                                    [](const auto& u) { return u.token == "tok-2"; });
    ASSERT_NE(corta, updates.end());
    // One that waited would come after all 150 of the long one's. It starts some 6 updates
    // after it was saved on a quiet machine, but a machine busy with other tests has held
    // its thread back for 65.
    EXPECT_LT(corta - updates.begin(), 120) << "the short push waited for the long one";
    EsperarCuentas(julio_, 150);
    EXPECT_EQ(fake_.Avail(501, FormatDateTime("dd/mm/yyyy", noche)), FreeDoubles(db_, noche));
    // The long push's 300 requests share its connection, and the short one's 4 theirs.
    EXPECT_LE(fake_.Connections(), 4u);
}

// A stop while a push walks its nights: the request under way is cut short, and the token
// in use is released all the same.
TEST_F(PushLargo, AStopDuringAPushReleasesItsToken) {
    Exec(ReservaLarga(20, julio_, 100));
    Noches(julio_, 100);
    fake_.Delay(std::chrono::milliseconds(20));
    auto servicios = std::make_unique<ServiciosHotel>(log_, ini_, test::TestConnect(db_), 4);
    ActualizarChannel(*servicios, 20, true);
    ASSERT_TRUE(Eventually([&] { return fake_.Updates().size() >= 3; }));
    servicios.reset();

    EXPECT_EQ(fake_.Released(), Strings{"tok-1"});
    const Lines log = log_.service();
    EXPECT_NE(std::find(log.begin(), log.end(), Line{kInfo, kAplazado}), log.end());
    EXPECT_NE(test::LeerFichero(dir_.path() / "EnviosPendientes.txt"), "");
}

struct AjustesCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
    std::string host;
    bool verify;
};

class AjustesChannel : public testing::TestWithParam<AjustesCase> {};

TEST_P(AjustesChannel, ReadsHostAndVerificationWithDefaults) {
    test::TempDir dir;
    TIniFile ini(dir.path() / "VivizodOvo.ini");
    for (const auto& [k, v] : GetParam().keys) ini.WriteString("ChannelManager", k, v);
    const ChannelManagerSettings s = LeerAjustesChannel(ini);
    EXPECT_EQ(s.host, GetParam().host);
    EXPECT_EQ(s.http.verify_peer, GetParam().verify);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AjustesChannel,
    testing::Values(AjustesCase{"Defaults", {}, std::string(kDefaultChannelHost), true},
                    AjustesCase{"Set",
                                {{"Host", "cm.example:8443"}, {"VerifyCertificate", "0"}},
                                "cm.example:8443",
                                false},
                    AjustesCase{"EmptyHostKeepsDefault",
                                {{"Host", ""}},
                                std::string(kDefaultChannelHost),
                                true},
                    AjustesCase{"UnreadableFlagKeepsVerifying",
                                {{"VerifyCertificate", "no"}},
                                std::string(kDefaultChannelHost),
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vivi::channel
