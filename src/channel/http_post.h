#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vivi::channel {

// A transport failure, a reply that is not XML or a number that does not convert: the
// channel-manager calls let it through to their caller, which decides what to do.
class ChannelError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The server could not be reached or gave no answer (no connection, name lookup, TLS,
// time-out, connection closed or reset, an HTTP error status, a reply that is not the
// XML-RPC answer the call waits for): the same request may get through once the server is
// back.
class ChannelSinRespuesta : public ChannelError {
  public:
    using ChannelError::ChannelError;
};

struct HttpOptions {
    // The server's certificate is checked against the system's authorities (or ca_file
    // when set); verify_peer false accepts any certificate, for a channel manager that
    // runs with a private one.
    bool verify_peer = true;
    std::string ca_file;
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds timeout{30000};
    // When set and it turns true, a request in progress ends at once with ChannelError
    // (the service is stopping and must not wait out the time-outs).
    const std::atomic<bool>* cancelar = nullptr;
};

// Posts an XML body to url and returns the reply body. Every call uses a connection
// handle of its own, so calls from several threads never share one. Throws ChannelError
// when the request cannot be made, ChannelSinRespuesta when no answer came (see there):
// an HTTP error status, or a reply whose type is not XML (a reply that names none counts
// as XML).
std::string PostXml(const std::string& url, std::string_view body, const HttpOptions& options);

struct BasicAuth {
    std::string usuario;
    std::string password;
};

struct HttpReply {
    long status = 0;
    std::string content_type;  // as the server sent it; empty when it sent none
    std::string body;
};

// GETs url and returns whatever status and body the server answers with; the caller
// judges the status. With auth the Authorization header is sent with the first request,
// without waiting for a challenge. Throws ChannelError only when no reply arrives (as
// ChannelSinRespuesta unless the request itself could not be made or was cancelled).
HttpReply HttpGet(const std::string& url, const std::optional<BasicAuth>& auth,
                  const HttpOptions& options);

}  // namespace vivi::channel
