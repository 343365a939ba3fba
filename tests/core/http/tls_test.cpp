#include <gtest/gtest.h>

#include <filesystem>

#include "core/http/server.h"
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
        st.key_passphrase = [p = c.passphrase] { return p; };
        http::HttpsServer server(st);
        try {
            server.Start();
            ADD_FAILURE() << "started";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Could not load certificate"), std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(server.running());
    }
}

}  // namespace
}  // namespace vivi::test
