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
    std::string local_address;  // the client's own address ("127.0.0.2"); any when empty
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

}  // namespace vivi::test
