#pragma once

#include <openssl/x509.h>

#include <filesystem>
#include <string>

namespace vivi::test {

struct TestCert {
    std::filesystem::path crt;  // server.crt
    std::filesystem::path key;  // server.key, encrypted with the pass phrase
};

// Writes a self-signed certificate for "localhost" and 127.0.0.1 into dir (created when
// missing) as server.crt and server.key, the key protected by passphrase. The pair is
// made once per test run and copied, as key generation is slow.
TestCert MakeTestCert(const std::filesystem::path& dir, const std::string& passphrase = "vorpel");

// A certificate DER-encoded: the one in a PEM file ("" when it has none), or one at hand;
// equal texts, the same certificate.
std::string CertificadoDer(const std::filesystem::path& crt);
std::string CertificadoDer(X509* cert);

}  // namespace vivi::test
