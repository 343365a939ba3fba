#pragma once

#include <map>
#include <string>
#include <vector>

namespace vivi::test {

struct HttpsRequest {
    std::string method = "GET";
    std::string url;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    std::string user;                  // HTTP Basic user; none when empty
    std::string password;
    // TLS versions the client offers: 0 = curl's default; otherwise 10, 11, 12, 13.
    int min_tls = 0;
    int max_tls = 0;
    long timeout_ms = 30000;
    // The address the call comes from; empty: the system's choice. Another loopback
    // address (127.0.0.2) stands for another client; an IPv6 one may be in a range routed
    // to the loopback (see test::RutaLocal), and then the call must go to [::1].
    std::string local_address;
};

struct HttpsResponse {
    long status = 0;                             // 0 when no reply came (see error)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string error;
};

// One HTTPS request with libcurl; certificates are not verified (tests use self-signed
// ones). Safe to call from several threads at once.
HttpsResponse HttpsCall(const HttpsRequest& request);

// A client that keeps its connection between calls, as a booking engine's server does, so
// that it can call as fast as the service answers. Used by one thread at a time.
class HttpsClient {
  public:
    HttpsClient();
    ~HttpsClient();
    HttpsClient(const HttpsClient&) = delete;
    HttpsClient& operator=(const HttpsClient&) = delete;

    HttpsResponse Call(const HttpsRequest& request);

  private:
    void* curl_;  // a CURL handle: its connection outlives each call
};

}  // namespace vivi::test
