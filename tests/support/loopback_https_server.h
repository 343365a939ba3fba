#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_cert.h"

namespace vivi::test {

struct LoopbackRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of a header field (name compared without case), or nullopt.
    std::optional<std::string> Header(std::string_view name) const;
};

struct LoopbackResponse {
    unsigned status = 200;
    std::string content_type = "text/xml";
    std::string body;
    // Close the connection without any reply.
    bool drop_connection = false;
    // Write the body as it is, with no status line or header, then close (a reply of
    // HTTP/0.9, or of a server that speaks something else).
    bool raw = false;
    // Send the body this many times over, streamed, so a huge reply is never held whole,
    // then close. With announce_length the header gives the whole length; without it the
    // close ends the body, as HTTP/1.0 allows.
    std::size_t repeat = 1;
    bool announce_length = true;
};

using LoopbackHandler = std::function<LoopbackResponse(const LoopbackRequest&)>;

struct LoopbackTls {
    TestCert cert;
    std::string passphrase = "vorpel";
};

// An HTTP server on 127.0.0.1 at a free port, for tests that need a fake outside service.
// With tls it speaks HTTPS with the given certificate, otherwise plain HTTP. The handler
// runs on the server's one thread, one request at a time. Stops in the destructor.
// BytesStreamed counts the bytes of streamed replies (repeat > 1) written before the
// client closed (so a test can tell that a client stopped reading).
class LoopbackServer {
  public:
    LoopbackServer(LoopbackHandler handler, std::optional<LoopbackTls> tls);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    unsigned short port() const;
    std::string host() const;                      // "127.0.0.1:PORT"
    std::string Url(std::string_view path) const;  // "https://127.0.0.1:PORT" + path
    std::size_t BytesStreamed() const;
    std::size_t Connections() const;  // connections accepted so far

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vivi::test
