#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/https_client.h"

namespace vivi::test {

// The session id of a reply's Pragma header ("" without one).
std::string SesionDe(const HttpsResponse& r);

// A client at one loopback address that keeps its connection and its session between
// calls, as a booking engine's server does. Used by one thread at a time.
class ClienteEnSesion {
  public:
    explicit ClienteEnSesion(std::string address) : address_(std::move(address)) {}

    // GET of the whole URL; the first reply's session is sent with every later call.
    HttpsResponse Get(const std::string& url);
    // The median time of n calls of the URL, with a pause after each; each must answer 200.
    std::chrono::steady_clock::duration Mediana(const std::string& url, int n,
                                                std::chrono::milliseconds pausa);

  private:
    std::string address_;
    std::string session_;
    HttpsClient client_;
};

}  // namespace vivi::test
