#include "channel/http_post.h"

#include <curl/curl.h>

#include <cctype>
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

size_t AppendBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// libcurl calls it at least once a second, also while it waits for a reply.
int Cancelada(void* cancelar, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancelar)->load() ? 1 : 0;
}

// Whether a failed transfer means the server could not be reached or gave no answer, as
// opposed to a request that could not be made here (a malformed address, say) or one that
// was cancelled. An error status is no answer of an XML-RPC server, which answers even its
// faults with 200: a 4xx comes from a proxy or a maintenance page as often as from it.
bool SinRespuesta(CURLcode rc) {
    switch (rc) {
        case CURLE_HTTP_RETURNED_ERROR:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_PARTIAL_FILE:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_HTTP2_STREAM:
        case CURLE_PROXY:
            return true;
        default:
            return false;
    }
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
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// The header fields the product's HTTP client always sent, followed by extra ones.
SlistPtr RequestHeaders(std::initializer_list<const char*> extra) {
    curl_slist* list = nullptr;
    for (const char* h :
         {"Accept: text/html, */*", "User-Agent: Mozilla/3.0 (compatible; Indy Library)"}) {
        list = curl_slist_append(list, h);
    }
    for (const char* h : extra) list = curl_slist_append(list, h);
    return SlistPtr(list);
}

// One request on a handle of its own: the options every request shares, the caller's
// own options through `configure`, then the transfer. Throws ChannelError when no reply
// arrives (or, with fail_on_error, when the reply has an HTTP error status).
template <typename Configure>
HttpReply Perform(const std::string& url, const HttpOptions& options, curl_slist* headers,
                  bool fail_on_error, Configure&& configure) {
    InitCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    if (!h) throw ChannelError("no se pudo crear el cliente HTTP");
    HttpReply reply;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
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
        std::string texto(error[0] ? error : curl_easy_strerror(rc));
        if (SinRespuesta(rc)) throw ChannelSinRespuesta(std::move(texto));
        throw ChannelError(std::move(texto));
    }
    return reply;
}

}  // namespace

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
