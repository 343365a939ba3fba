/*
 * Makes HTTPS calls with libcurl for tests. HttpsCall builds a one-off HttpsClient, while a kept
 * HttpsClient resets its handle's options before each call but keeps its connection. Call turns an
 * HttpsRequest into curl options and collects the body and lower-cased headers through the write
 * and header callbacks. It fills status only when the transfer succeeds, and error otherwise.
 */
#include "support/https_client.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace vivi::test {
namespace {

// libcurl's global setup runs once for the process, however many threads make their first client
// at the same time.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An IPv6 source address of a range the test routes to the loopback stands for another
// host's address; it is on no interface, so the socket must be let bind to it.
int LibreParaEnlazar(void*, curl_socket_t s, curlsocktype) {
    const int si = 1;
    setsockopt(s, IPPROTO_IP, IP_FREEBIND, &si, sizeof si);
    return CURL_SOCKOPT_OK;
}

// Returning fewer bytes than given would make libcurl abort the transfer, so the whole chunk is
// taken.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    // Called once per header line, the status line and the blank end line included; those have no
    // colon and are skipped. For "Content-Type:  text/xml\r\n" the map gets "content-type" ->
    // "text/xml", and a later line of the same name overwrites it.
    std::string line(data, size * n);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        auto b = value.find_first_not_of(" \t");
        auto e = value.find_last_not_of(" \t\r\n");
        value = b == std::string::npos ? "" : value.substr(b, e - b + 1);
        (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
    }
    return size * n;
}

long TlsVersion(int min_tls, int max_tls) {
    // The minimum picks the base value and the maximum is ORed in as its cap: min 12 and max 13
    // give TLSv1_2 | MAX_TLSv1_3. Any other number leaves curl's default on that side.
    long v = CURL_SSLVERSION_DEFAULT;
    switch (min_tls) {
        case 10:
            v = CURL_SSLVERSION_TLSv1_0;
            break;
        case 11:
            v = CURL_SSLVERSION_TLSv1_1;
            break;
        case 12:
            v = CURL_SSLVERSION_TLSv1_2;
            break;
        case 13:
            v = CURL_SSLVERSION_TLSv1_3;
            break;
        default:
            break;
    }
    switch (max_tls) {
        case 10:
            v |= CURL_SSLVERSION_MAX_TLSv1_0;
            break;
        case 11:
            v |= CURL_SSLVERSION_MAX_TLSv1_1;
            break;
        case 12:
            v |= CURL_SSLVERSION_MAX_TLSv1_2;
            break;
        case 13:
            v |= CURL_SSLVERSION_MAX_TLSv1_3;
            break;
        default:
            break;
    }
    return v;
}

}  // namespace

// Each call gets its own handle, so concurrent calls share no curl state.
HttpsResponse HttpsCall(const HttpsRequest& request) { return HttpsClient().Call(request); }

HttpsClient::HttpsClient() {
    GlobalInit();
    curl_ = curl_easy_init();
}

HttpsClient::~HttpsClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

HttpsResponse HttpsClient::Call(const HttpsRequest& request) {
    HttpsResponse out;
    // A reset forgets the last call's options, not its connection.
    CURL* c = static_cast<CURL*>(curl_);
    curl_easy_reset(c);
    curl_slist* headers = nullptr;
    // The list must stay alive through curl_easy_perform; header_list frees it when Call returns.
    for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers,
                                                                            curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // A POST or PUT gets its post fields set even when the body is empty, with a size of 0.
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (!request.user.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_USERNAME, request.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, TlsVersion(request.min_tls, request.max_tls));
    if (request.max_tls != 0 && request.max_tls < 12) {
        // OpenSSL's default security level refuses old versions in the client itself;
        // lower it so that the refusal, if any, comes from the server.
        curl_easy_setopt(c, CURLOPT_SSL_CIPHER_LIST, "DEFAULT:@SECLEVEL=0");
    }
    // The "host!" prefix makes curl take the value as an address rather than an interface name.
    // The sockopt callback is added only for IPv6 addresses, which are told apart by a colon.
    const std::string interface = "host!" + request.local_address;
    if (!request.local_address.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, interface.c_str());
    if (request.local_address.find(':') != std::string::npos)
        curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, LibreParaEnlazar);
    // With this set, timeouts work without signals, as multithreaded use of libcurl requires.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &out.headers);
    CURLcode rc = curl_easy_perform(c);
    // On failure, status stays 0 and body may already hold part of a reply.
    if (rc != CURLE_OK) {
        out.error = curl_easy_strerror(rc);
        return out;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    return out;
}

}  // namespace vivi::test
