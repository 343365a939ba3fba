/*
 * Checks the server's TLS handling with temporary certificate pairs from MakeTestCert. One test
 * sets the protocol version range the client allows and checks which calls are answered. Another
 * shows that Start throws a "Could not load certificate" message when the certificate, the key or
 * the pass phrase is wrong. The last pauses a running server, damages its files and restarts it,
 * using ConexionCruda to compare the certificate the server presents against the expected DER
 * form.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/http/server.h"
#include "support/conexion_cruda.h"
#include "support/test_cert.h"
#include "test_server.h"

namespace vivi::test {
namespace {

struct TlsCase {
    int min_tls;
    int max_tls;
    bool answered;
};

TEST(TlsTest, OnlyTls12And13AreAccepted) {
    TestServer s;
    const std::vector<TlsCase> cases = {
        {10, 10, false}, {11, 11, false}, {12, 12, true}, {13, 13, true}, {0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.min_tls) + "-" + std::to_string(c.max_tls));
        HttpsRequest req;
        req.url = s.Url("TVivizodOvo/Echo/x/");
        req.min_tls = c.min_tls;
        req.max_tls = c.max_tls;
        auto r = HttpsCall(req);
        EXPECT_EQ(r.status == 200, c.answered) << r.error;
    }
}

struct CertCase {
    std::string name;
    bool drop_cert;
    bool drop_key;
    std::string passphrase;
};

TEST(TlsTest, CertificateThatDoesNotLoadThrowsTheCertificateMessage) {
    const std::vector<CertCase> cases = {{"missing certificate", true, false, "vorpel"},
                                         {"missing key", false, true, "vorpel"},
                                         {"wrong pass phrase", false, false, "otra"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto cert = MakeTestCert(dir.path());
        if (c.drop_cert) std::filesystem::remove(cert.crt);
        if (c.drop_key) std::filesystem::remove(cert.key);
        http::ServerSettings st;
        st.port = 0;
        st.cert_file = cert.crt;
        st.key_file = cert.key;
        // The pass phrase is captured by value, so each server keeps its own case's phrase.
        st.key_passphrase = [p = c.passphrase] { return p; };
        http::HttpsServer server(st);
        try {
            server.Start();
            ADD_FAILURE() << "started";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Could not load certificate"), std::string::npos)
                << e.what();
        }
        // A failed Start leaves the server not running.
        EXPECT_FALSE(server.running());
    }
}

// The certificate the server at `port` shows a client.
std::string Shown(unsigned short port) {
    ConexionCruda c(port);
    return c.Saludar() ? c.CertificadoDelServicio() : "";
}

void Truncate(const std::filesystem::path& file) {
    // Cuts the file to half its size, as a file that was only half written would be.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
}

struct RenewalCase {
    std::string name;
    // Spoils the renewal in `dir` (server.crt and server.key); `other` holds another pair,
    // whose key has another pass phrase.
    std::function<void(const TestCert& dir, const TestCert& other)> spoil;
};

// A continue whose files do not load listens with the certificate it had, and says why;
// the certificate goes only for one that loads whole, at the next continue.
TEST(TlsTest, AContinueWhoseFilesDoNotLoadKeepsTheCertificateItHad) {
    namespace fs = std::filesystem;
    const std::vector<RenewalCase> cases = {
        {"key half written", [](const TestCert& d, const TestCert&) { Truncate(d.key); }},
        {"key with another pass phrase",
         [](const TestCert& d, const TestCert& o) {
             fs::copy_file(o.key, d.key, fs::copy_options::overwrite_existing);
         }},
        {"new certificate, its key half written",
         [](const TestCert& d, const TestCert& o) {
             fs::copy_file(o.crt, d.crt, fs::copy_options::overwrite_existing);
             fs::copy_file(o.key, d.key, fs::copy_options::overwrite_existing);
             Truncate(d.key);
         }},
        {"certificate missing", [](const TestCert& d, const TestCert&) { fs::remove(d.crt); }},
    };
    TempDir other_dir;
    // The second pair's key uses the pass phrase "otra", so it will not open with "vorpel".
    const auto other = MakeTestCert(other_dir.path(), "otra");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto cert = MakeTestCert(dir.path());
        const std::string had = CertificadoDer(cert.crt);
        http::ServerSettings st;
        st.port = 0;
        st.cert_file = cert.crt;
        st.key_file = cert.key;
        std::string phrase = "vorpel";
        // phrase is captured by reference, so changing it later affects the next Start.
        st.key_passphrase = [&phrase] { return phrase; };
        http::HttpsServer server(st);
        // Start returns an empty string on success.
        EXPECT_EQ(server.Start(), "");
        const auto port = server.port();
        ASSERT_EQ(Shown(port), had);

        // The server is paused before the files are damaged; the following Start reads them again.
        server.Pause();
        c.spoil(cert, other);
        // After a pause, a failed load comes back as a returned message rather than an exception.
        const std::string why = server.Start();
        EXPECT_NE(why.find("Could not load certificate"), std::string::npos) << why;
        // The server keeps listening on the same port and presents the certificate it had before.
        ASSERT_TRUE(server.running());
        EXPECT_EQ(server.port(), port);
        EXPECT_EQ(Shown(port), had);

        // The renewal made whole: the other pair, with its pass phrase.
        server.Pause();
        fs::copy_file(other.crt, cert.crt, fs::copy_options::overwrite_existing);
        fs::copy_file(other.key, cert.key, fs::copy_options::overwrite_existing);
        phrase = "otra";
        // With whole files and the matching pass phrase, the next continue switches to the new
        // certificate.
        EXPECT_EQ(server.Start(), "");
        EXPECT_EQ(Shown(port), CertificadoDer(other.crt));
        // A stop forgets the certificate: a start needs files that load.
        server.Stop();
        phrase = "vorpel";
        // After Stop, cert.key holds the other pair's key while the phrase is "vorpel" again, so
        // loading fails and Start throws.
        EXPECT_THROW(server.Start(), std::runtime_error);
        EXPECT_FALSE(server.running());
    }
}

}  // namespace
}  // namespace vivi::test
