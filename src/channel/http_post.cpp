#include "channel/http_post.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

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

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::unique_ptr<curl_slist, SlistDeleter> RequestHeaders() {
    // The header fields the product's HTTP client always sent; "Expect:" keeps libcurl
    // from waiting for a "100 Continue" that simple servers never send.
    curl_slist* list = nullptr;
    for (const char* h : {"Content-Type: text/xml", "Accept: text/html, */*",
                          "User-Agent: Mozilla/3.0 (compatible; Indy Library)", "Expect:"}) {
        list = curl_slist_append(list, h);
    }
    return std::unique_ptr<curl_slist, SlistDeleter>(list);
}

}  // namespace

std::string PostXml(const std::string& url, std::string_view body, const HttpOptions& options) {
    InitCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    if (!h) throw ChannelError("no se pudo crear el cliente HTTP");
    auto headers = RequestHeaders();
    std::string reply;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, options.verify_peer ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, options.verify_peer ? 2L : 0L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        throw ChannelError(std::string(error[0] ? error : curl_easy_strerror(rc)));
    }
    return reply;
}

}  // namespace vivi::channel
