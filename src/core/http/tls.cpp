#include "core/http/tls.h"

#include <openssl/ssl.h>

#include <stdexcept>

namespace vivi::http {
namespace {

namespace ssl = boost::asio::ssl;

// TLS 1.2 suites; TLS 1.3 keeps OpenSSL's own (all AEAD).
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

std::unique_ptr<ssl::context> MakeServerTlsContext(
    const std::filesystem::path& cert_file, const std::filesystem::path& key_file,
    const std::function<std::string()>& key_passphrase) {
    auto ctx = std::make_unique<ssl::context>(ssl::context::tls_server);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                     ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                     ssl::context::single_dh_use);
    SSL_CTX* native = ctx->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
    SSL_CTX_set_cipher_list(native, kTls12Ciphers);
    SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE);
    // A connection's record buffers (some 34 KB) go back whenever they are empty, so that
    // the many connections that sit idle between requests cost their session state alone.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);

    if (key_passphrase) {
        ctx->set_password_callback(
            [key_passphrase](std::size_t, ssl::context::password_purpose) -> std::string {
                // An exception must not cross OpenSSL's C frames; the key then fails to
                // load, which is reported below.
                try {
                    return key_passphrase();
                } catch (...) {
                    return "";
                }
            });
    }
    try {
        ctx->use_certificate_chain_file(cert_file.string());
        ctx->use_private_key_file(key_file.string(), ssl::context::pem);
    } catch (const std::exception& e) {
        throw std::runtime_error("Could not load certificate (" + cert_file.string() + ", " +
                                 key_file.string() + "): " + e.what());
    }
    return ctx;
}

}  // namespace vivi::http
