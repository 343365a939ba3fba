#include "channel/http_post.h"

#include <curl/curl.h>

#include <cctype>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace vivi::channel {
namespace {

// libcurl's global set-up is not safe to race with the first easy handles.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The reply's body as it comes, up to its limit: the write that would pass the limit ends
// the transfer there (libcurl then fails it with CURLE_WRITE_ERROR).
struct Cuerpo {
    std::string texto;
    std::size_t maximo = 0;
    bool excedido = false;
};

size_t AppendBody(char* data, size_t size, size_t count, void* out) {
    auto* cuerpo = static_cast<Cuerpo*>(out);
    const size_t n = size * count;
    if (n > cuerpo->maximo - cuerpo->texto.size()) {
        cuerpo->excedido = true;
        return 0;
    }
    cuerpo->texto.append(data, n);
    return n;
}

std::string Excedida(std::size_t maximo) {
    constexpr std::size_t kMB = 1024 * 1024;
    return "respuesta de más de " + (maximo % kMB == 0 ? std::to_string(maximo / kMB) + " MB"
                                                       : std::to_string(maximo) + " bytes");
}

// libcurl calls it at least once a second, also while it waits for a reply.
int Cancelada(void* cancelar, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancelar)->load() ? 1 : 0;
}

// A reply that names no type is judged by its body alone.
bool TipoXml(std::string_view tipo) {
    tipo = tipo.substr(0, tipo.find(';'));
    while (!tipo.empty() && tipo.back() == ' ') tipo.remove_suffix(1);
    std::string minusculas(tipo);
    for (char& ch : minusculas) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return minusculas.empty() || minusculas == "text/xml" || minusculas == "application/xml" ||
           minusculas.ends_with("+xml");
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// The header fields the product's HTTP client always sent, followed by extra ones.
SlistPtr RequestHeaders(std::initializer_list<const char*> extra) {
    SlistPtr list;
    const auto append = [&list](const char* h) {
        // Fails only for want of memory, and then leaves the list as it was.
        curl_slist* longer = curl_slist_append(list.get(), h);
        if (longer == nullptr) throw ChannelSinRespuesta("no se pudo preparar la petición HTTP");
        list.release();
        list.reset(longer);
    };
    append("Accept: text/html, */*");
    append("User-Agent: Mozilla/3.0 (compatible; Indy Library)");
    for (const char* h : extra) append(h);
    return list;
}

// The address, parsed as libcurl parses the one it is given. What cannot be sent is
// decided here, before the transfer, and only here: a malformed address (a port out of
// range, a blank in it, an IPv6 address without brackets), or one of another scheme than
// http and https: a slip of the settings, or of CM_CHANNEL.URL. Once the
// request is under way every failure may pass, whatever libcurl's code: it gives
// CURLE_UNSUPPORTED_PROTOCOL for a reply without a status line as for an ftp:// address.
UrlPtr Direccion(const std::string& url) {
    UrlPtr u(curl_url());
    if (!u) throw ChannelSinRespuesta("no se pudo preparar la petición HTTP");
    const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(),
                                      CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
    if (rc == CURLUE_OUT_OF_MEMORY) throw ChannelSinRespuesta(curl_url_strerror(rc));
    if (rc != CURLUE_OK) {
        throw ChannelError("dirección no válida (" + url + "): " + curl_url_strerror(rc));
    }
    char* esquema = nullptr;
    curl_url_get(u.get(), CURLUPART_SCHEME, &esquema, 0);
    const std::string texto = esquema != nullptr ? esquema : "";
    curl_free(esquema);
    if (texto != "http" && texto != "https") {
        throw ChannelError("dirección no válida (" + url + "): esquema " + texto + " no admitido");
    }
    return u;
}

// A handle of the request's own, or the session's, with its options of an earlier request
// cleared (its connections kept).
class Manija {
  public:
    explicit Manija(SesionHttp* sesion) {
        if (sesion != nullptr) {
            c_ = static_cast<CURL*>(sesion->Handle());
            if (c_ != nullptr) curl_easy_reset(c_);
        } else {
            propia_.reset(curl_easy_init());
            c_ = propia_.get();
        }
        // libcurl fails it only for want of memory.
        if (c_ == nullptr) throw ChannelSinRespuesta("no se pudo crear el cliente HTTP");
    }
    // The session's handle forgets what pointed into this request (its buffers, its
    // address); its connections stay.
    ~Manija() {
        if (!propia_ && c_ != nullptr) curl_easy_reset(c_);
    }
    Manija(const Manija&) = delete;
    Manija& operator=(const Manija&) = delete;
    CURL* get() const { return c_; }

  private:
    std::unique_ptr<CURL, CurlDeleter> propia_;
    CURL* c_ = nullptr;
};

// One request on a handle of its own (or of options.sesion): the options every request shares, the caller's
// own options through `configure`, then the transfer. Throws ChannelError when the address
// cannot be used (see Direccion), ChannelSinRespuesta when no reply arrives (or,
// with fail_on_error, when the reply has an HTTP error status).
template <typename Configure>
HttpReply Perform(const std::string& url, const HttpOptions& options, curl_slist* headers,
                  bool fail_on_error, Configure&& configure) {
    InitCurlOnce();
    const UrlPtr direccion = Direccion(url);
    const Manija h(options.sesion);
    Cuerpo cuerpo;
    cuerpo.maximo = options.respuesta_maxima;
    HttpReply reply;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_CURLU, direccion.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &cuerpo);
    // A reply that announces its length is refused before its body is read.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options.respuesta_maxima));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, fail_on_error ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, options.verify_peer ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, options.verify_peer ? 2L : 0L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    if (options.cancelar != nullptr) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Cancelada);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.cancelar));
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    configure(c);

    CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    const char* tipo = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &tipo);
    if (tipo != nullptr) reply.content_type = tipo;
    if (rc != CURLE_OK) {
        if (cuerpo.excedido || rc == CURLE_FILESIZE_EXCEEDED) {
            throw ChannelSinRespuesta(Excedida(options.respuesta_maxima));
        }
        throw ChannelSinRespuesta(error[0] ? error : curl_easy_strerror(rc));
    }
    reply.body = std::move(cuerpo.texto);
    return reply;
}

}  // namespace

void ComprobarDireccion(const std::string& url) { (void)Direccion(url); }

SesionHttp::~SesionHttp() {
    if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

void* SesionHttp::Handle() {
    if (handle_ == nullptr) {
        InitCurlOnce();
        handle_ = curl_easy_init();
    }
    return handle_;
}

std::string PostXml(const std::string& url, std::string_view body, const HttpOptions& options) {
    // "Expect:" keeps libcurl from waiting for a "100 Continue" that simple servers never
    // send.
    auto headers = RequestHeaders({"Content-Type: text/xml", "Expect:"});
    HttpReply reply = Perform(url, options, headers.get(), true, [&](CURL* c) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    });
    if (!TipoXml(reply.content_type)) {
        throw ChannelSinRespuesta("respuesta de tipo " + reply.content_type + ", no XML");
    }
    return std::move(reply.body);
}

HttpReply HttpGet(const std::string& url, const std::optional<BasicAuth>& auth,
                  const HttpOptions& options) {
    auto headers = RequestHeaders({});
    return Perform(url, options, headers.get(), false, [&](CURL* c) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        if (auth) {
            curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(c, CURLOPT_USERNAME, auth->usuario.c_str());
            curl_easy_setopt(c, CURLOPT_PASSWORD, auth->password.c_str());
        }
    });
}

}  // namespace vivi::channel
