#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vivi::channel {

// A request that cannot be made to this address: it is malformed, or of a scheme other
// than http and https. It is a slip of the settings (or of CM_CHANNEL.URL) that only the
// administrator can put right, and the same request goes through once the address is
// fixed. Also the base of every failure of the channel-manager calls.
class ChannelError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// No answer came, for a reason that may pass: the request could not be prepared here (out
// of memory), or anything failed once it was under way (no connection, name lookup, TLS,
// time-out, connection closed or reset, a reply without a status line, an HTTP error
// status, a reply over the size limit, one that is not the XML-RPC answer the call waits
// for). The same request may get through later.
class ChannelSinRespuesta : public ChannelError {
  public:
    using ChannelError::ChannelError;
};

// The most a reply may hold. An XML-RPC answer of the channel manager, or an echo or
// dynamic-DNS reply, is a few KB; a reply past this is cut off where it passes it and is
// no answer.
inline constexpr std::size_t kRespuestaMaxima = 8 * 1024 * 1024;

// A connection handle kept from one request to the next, so that the requests of one
// client to a server reuse its connection (and TLS session) where the server keeps it
// open. For one thread at a time.
class SesionHttp {
  public:
    SesionHttp() = default;
    ~SesionHttp();
    SesionHttp(const SesionHttp&) = delete;
    SesionHttp& operator=(const SesionHttp&) = delete;

    // libcurl's easy handle, made at the first request; none for want of memory.
    void* Handle();

  private:
    void* handle_ = nullptr;
};

struct HttpOptions {
    // The server's certificate is checked against the system's authorities (or ca_file
    // when set); verify_peer false accepts any certificate, for a channel manager that
    // runs with a private one.
    bool verify_peer = true;
    std::string ca_file;
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds timeout{30000};
    std::size_t respuesta_maxima = kRespuestaMaxima;
    // When set and it turns true, a request in progress ends at once with
    // ChannelSinRespuesta (the service is stopping and must not wait out the time-outs).
    const std::atomic<bool>* cancelar = nullptr;
    // When set, the request goes on its handle (see SesionHttp); else on one of its own.
    SesionHttp* sesion = nullptr;
};

// Throws ChannelError when url cannot be used as an address (see there), as PostXml and
// HttpGet would before sending anything.
void ComprobarDireccion(const std::string& url);

// Posts an XML body to url and returns the reply body. Every call uses a connection
// handle of its own, so calls from several threads never share one, unless
// options.sesion names one to keep. Throws ChannelError
// when the address cannot be used, ChannelSinRespuesta when no answer came (see
// there): also for an HTTP error status, or a reply whose type is not XML (a reply that
// names none counts as XML).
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
// without waiting for a challenge. Throws ChannelError only when the address cannot be
// used, and ChannelSinRespuesta when no reply arrives (a reply over
// options.respuesta_maxima included).
HttpReply HttpGet(const std::string& url, const std::optional<BasicAuth>& auth,
                  const HttpOptions& options);

}  // namespace vivi::channel
