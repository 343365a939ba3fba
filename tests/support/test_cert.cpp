/*
 * Makes self-signed test certificates with the openssl command line and caches one pair per pass
 * phrase. The cache is a map guarded by a mutex, so concurrent callers generate each pair once.
 * Every call then copies the cached pair into the caller's folder. CertificadoDer turns a
 * certificate into its DER bytes so two certificates can be compared as strings.
 */
#include "support/test_cert.h"

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "support/temp_dir.h"

namespace vivi::test {
namespace fs = std::filesystem;

namespace {
// Single quotes keep paths with spaces as one shell word, such as the web fixture's data folder.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }
}  // namespace

TestCert MakeTestCert(const fs::path& dir, const std::string& passphrase) {
    static std::mutex mu;
    static std::map<std::string, fs::path> made;  // pass phrase -> folder of the pair
    fs::path src;
    {
        std::lock_guard lock(mu);
        auto it = made.find(passphrase);
        if (it == made.end()) {
            // Folders are numbered by cache size: cert-0, cert-1, ….
            fs::path d = SharedTempRoot() / ("cert-" + std::to_string(made.size()));
            fs::create_directories(d);
            const std::string cmd =
                "openssl req -x509 -newkey rsa:2048 -sha256 -days 3650 -subj /CN=localhost"
                " -addext subjectAltName=DNS:localhost,IP:127.0.0.1"
                " -passout pass:" + passphrase + " -keyout " + Quote(d / "server.key") +
                " -out " + Quote(d / "server.crt") + " >/dev/null 2>&1";
            // On failure the map is left unchanged, so a later call with the same pass phrase
            // tries again.
            if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make a test certificate");
            it = made.emplace(passphrase, d).first;
        }
        src = it->second;
    }
    fs::create_directories(dir);
    // overwrite_existing lets a second call replace a pair already in dir.
    fs::copy_file(src / "server.crt", dir / "server.crt", fs::copy_options::overwrite_existing);
    fs::copy_file(src / "server.key", dir / "server.key", fs::copy_options::overwrite_existing);
    return {dir / "server.crt", dir / "server.key"};
}

std::string CertificadoDer(X509* cert) {
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the buffer itself and returns its length, or a value of 0
    // or less on failure.
    const int n = i2d_X509(cert, &der);
    if (n <= 0) return "";
    std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
    // The buffer belongs to OpenSSL's allocator, so it is freed only after the bytes are copied
    // out.
    OPENSSL_free(der);
    return out;
}

std::string CertificadoDer(const fs::path& crt) {
    // The unique_ptr closes the file on every return path.
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(crt.c_str(), "rb"), std::fclose);
    if (!f) return "";
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        PEM_read_X509(f.get(), nullptr, nullptr, nullptr), X509_free);
    return cert ? CertificadoDer(cert.get()) : "";
}

}  // namespace vivi::test
