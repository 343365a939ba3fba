/*
 * Checks that MakeTestCert writes a certificate and an encrypted key file that openssl can read
 * with the test's passphrase.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_cert.h"

namespace vivi::test {
namespace {

TEST(TestSupport, MakesACertificatePairWithAnEncryptedKey) {
    TempDir dir;
    auto cert = MakeTestCert(dir.path() / "Cert");
    EXPECT_TRUE(std::filesystem::exists(cert.crt));
    EXPECT_TRUE(std::filesystem::exists(cert.key));
    // Exit status 0 from openssl pkey means the key decrypted; its output is discarded.
    EXPECT_EQ(std::system(("openssl pkey -in '" + cert.key.string() +
                           "' -passin pass:vorpel -noout >/dev/null 2>&1").c_str()), 0);
}

}  // namespace
}  // namespace vivi::test
