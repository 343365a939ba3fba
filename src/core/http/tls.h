#pragma once

#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vivi::http {

// The server's TLS settings: TLS 1.2 and 1.3 only, forward-secret AEAD suites, the
// certificate chain and the private key (asked for its pass phrase). Throws
// std::runtime_error whose message starts "Could not load certificate" when either file
// cannot be used.
std::unique_ptr<boost::asio::ssl::context> MakeServerTlsContext(
    const std::filesystem::path& cert_file, const std::filesystem::path& key_file,
    const std::function<std::string()>& key_passphrase);

}  // namespace vivi::http
