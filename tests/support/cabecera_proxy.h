#pragma once

#include <string>

namespace vivi::test {

// The PROXY protocol header that a balancer passing TLS through sends before its client's
// bytes, naming `cliente` (IPv4 or IPv6) as the source: version 1 (text) or 2 (binary).
std::string CabeceraProxyV1(const std::string& cliente);
std::string CabeceraProxyV2(const std::string& cliente);

}  // namespace vivi::test
