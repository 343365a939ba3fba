/*
 * Tests TdmORVAClient, covering several behaviours. It takes host, port and timeouts from orva.ini
 * or built-in defaults, and it opens and closes the connection. Its Cliente() proxy turns remote
 * methods into REST paths under /datasnap/rest/TORVA with URL-encoded arguments, and server faults
 * and unusable replies surface as TDBXError. ComprobarServicio probes the service with one retry
 * and caches the answer by time. The fixture pairs a fake server with a client that reads its
 * configuration from the fake's folder, and it resets the test clock after each test.
 */
#include "updater/dm_orva_client.h"

#include <gtest/gtest.h>

#include "core/time/clock.h"
#include "core/time/datetime.h"
#include "fake_orva.h"

namespace vivi {
namespace {

struct OrvaClientTest : ::testing::Test {
    test::FakeOrva orva;
    TdmORVAClient dm{orva.carpeta()};
    // Removes the fixed time, so later tests see the real clock again.
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }
};

// With an empty folder there is no orva.ini. The failed opening still leaves the default timeouts
// on the connection, and a second client on the same folder shows the untouched built-in host and
// port.
TEST(OrvaClient, WithoutIniGoesToTheBuiltInHostWithDefaultTimeouts) {
    test::TempDir vacia;
    TdmORVAClient dm(vacia.path());
    dm.SQLConn().Port = "1";  // refused at once: no traffic leaves the machine
    dm.SQLConn().HostName = "127.0.0.1";
    EXPECT_THROW(dm.Conectar(), TDBXError);
    EXPECT_EQ(dm.SQLConn().ConnectTimeout, "2000");
    EXPECT_EQ(dm.SQLConn().CommunicationTimeout, "3000");
    TdmORVAClient limpio(vacia.path());
    EXPECT_EQ(limpio.SQLConn().HostName, kHostORVA);
    EXPECT_EQ(limpio.SQLConn().Port, "2112");
}

// AjustarConexion reapplies the file. The host set beforehand goes back to the built-in one, the
// port comes from the file, and the timeouts keep their defaults.
TEST_F(OrvaClientTest, IniWithOnlyAPortKeepsTheOtherDefaults) {
    std::ofstream(orva.carpeta() / "orva.ini", std::ios::trunc) << "[Server]\nPort=3000\n";
    dm.SQLConn().HostName = "127.0.0.1";  // replaced by the built-in host from the file
    dm.AjustarConexion();  // not opened: the built-in host lies beyond the loopback
    EXPECT_EQ(dm.SQLConn().HostName, kHostORVA);
    EXPECT_EQ(dm.SQLConn().Port, "3000");
    EXPECT_EQ(dm.SQLConn().ConnectTimeout, "2000");
    EXPECT_EQ(dm.SQLConn().CommunicationTimeout, "3000");
}

// A blank travels as %20 and a colon as %3A, and each path ends with '/'. A JSON string result
// comes back unquoted and a boolean as bool. Cliente() is null before Conectar and again after
// Desconectar.
TEST_F(OrvaClientTest, RemoteMethodsTravelAsRestPathsAndReturnTheirResult) {
    orva.SetResultado("/datasnap/rest/TORVA/GetDatosAPP/KAPE/", "\"codigo=7,nombre=Kape\"");
    orva.SetResultado("/datasnap/rest/TORVA/GetActualizaciones2/KA%20PE/1234/", "\"\"");
    orva.SetResultado("/datasnap/rest/TORVA/InsertLOG/a/b/sendUpdate%3A%3Ax/0/", "true");
    EXPECT_EQ(dm.Cliente(), nullptr);
    ASSERT_TRUE(dm.Conectar());
    ASSERT_NE(dm.Cliente(), nullptr);
    EXPECT_EQ(dm.Cliente()->GetDatosAPP("KAPE"), "codigo=7,nombre=Kape");
    EXPECT_EQ(dm.Cliente()->GetActualizaciones2("KA PE", 1234), "");
    EXPECT_TRUE(dm.Cliente()->InsertLOG("a", "b", "sendUpdate::x", 0));
    dm.Desconectar();
    EXPECT_EQ(dm.Cliente(), nullptr);
}

// Replies B, C and D cannot be used and throw without a server message. A's 500 carries an "error"
// member, whose text becomes the exception message.
TEST_F(OrvaClientTest, ServerErrorsAndBadRepliesReachTheCallerAsConnectionErrors) {
    orva.Set("/datasnap/rest/TORVA/GetDatosAPP/A/", {500, "application/json", "{\"error\":\"fallo\"}"});
    orva.Set("/datasnap/rest/TORVA/GetDatosAPP/B/", {200, "application/json", "<html>"});
    orva.SetResultado("/datasnap/rest/TORVA/GetDatosAPP/C/", "12");
    orva.Set("/datasnap/rest/TORVA/GetDatosAPP/D/", {200, "", "", true});
    ASSERT_TRUE(dm.Conectar());
    for (const char* app : {"B", "C", "D"}) {
        EXPECT_THROW(dm.Cliente()->GetDatosAPP(app), TDBXError) << app;
    }
    try {
        dm.Cliente()->GetDatosAPP("A");
        FAIL();
    } catch (const TDBXError& e) {
        EXPECT_STREQ(e.what(), "fallo");
    }
}

// The refused connection throws a message starting with a fixed prefix and a CRLF, with a non-zero
// error code, and Cliente() stays null.
TEST_F(OrvaClientTest, RefusedConnectionGivesTheOpeningError) {
    orva.EscribirIni("", false);
    std::ofstream(orva.carpeta() / "orva.ini", std::ios::app) << "Port=1\nHostName=127.0.0.1\n";
    try {
        dm.Conectar();
        FAIL();
    } catch (const TDBXError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error abriendo conexión remota:\r\n", 0), 0u)
            << e.what();
        EXPECT_NE(e.ErrorCode(), 0);
    }
    EXPECT_EQ(dm.Cliente(), nullptr);
}

// The proxy's constructor rejects a null connection with a logic_error and this exact message.
TEST(OrvaClient, ProxyNeedsAConnection) {
    try {
        TORVAClient cliente(nullptr);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Connection cannot be nil.  Make sure the connection has been opened.");
    }
}

// The first call queries the server. At 14 minutes the cached answer is reused, so the count stays
// 1. At exactly 15 minutes a new query goes out, so the cache lasts strictly under 15 minutes.
TEST_F(OrvaClientTest, ProbeUsesTheIniUrlAndCachesItsAnswerForFifteenMinutes) {
    orva.Set(test::kIsAlive, {200, "text/plain", "ok"});
    const TDateTime t0 = EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0);
    clock::SetNowForTesting(ToTimePoint(t0));
    EXPECT_TRUE(dm.ComprobarServicio());
    clock::SetNowForTesting(ToTimePoint(t0 + EncodeTime(0, 14, 0)));
    EXPECT_TRUE(dm.ComprobarServicio());
    EXPECT_EQ(orva.Cuenta(test::kIsAlive), 1);
    clock::SetNowForTesting(ToTimePoint(t0 + EncodeTime(0, 15, 0)));
    EXPECT_TRUE(dm.ComprobarServicio());
    EXPECT_EQ(orva.Cuenta(test::kIsAlive), 2);
}

// Both attempts fail, so two requests are made. Ten minutes later the server answers well, but the
// cached false is returned with no new request.
TEST_F(OrvaClientTest, ProbeTriesTwiceAndCachesAFailure) {
    orva.Set(test::kIsAlive, {503, "text/plain", "down"});
    const TDateTime t0 = EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0);
    clock::SetNowForTesting(ToTimePoint(t0));
    EXPECT_FALSE(dm.ComprobarServicio());
    EXPECT_EQ(orva.Cuenta(test::kIsAlive), 2);
    orva.Set(test::kIsAlive, {200, "text/plain", "ok"});
    clock::SetNowForTesting(ToTimePoint(t0 + EncodeTime(0, 10, 0)));
    EXPECT_FALSE(dm.ComprobarServicio());
    EXPECT_EQ(orva.Cuenta(test::kIsAlive), 2);
}

// With one failure set up, the retry succeeds, and exactly two requests are counted.
TEST_F(OrvaClientTest, ProbeSucceedsOnTheSecondAttempt) {
    orva.Set(test::kIsAlive, {200, "text/plain", "ok"});
    orva.SetFallos(test::kIsAlive, 1);
    EXPECT_TRUE(dm.ComprobarServicio());
    EXPECT_EQ(orva.Cuenta(test::kIsAlive), 2);
}

}  // namespace
}  // namespace vivi
