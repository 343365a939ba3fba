/*
 * Creates libcurl easy handles for the updater. The process-wide global set-up runs once, and each
 * handle gets the shared options plus an optional header list. libcurl does not copy that list, so
 * the caller keeps owning it and it must outlive the handle.
 */
#include "updater/curl_handle.h"

#include <mutex>
#include <stdexcept>

namespace vivi {

void InitCurlOnce() {
    static std::once_flag once;
    // call_once makes the global set-up run only a single time, even when several threads create
    // handles at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlSlistPtr CabecerasIndy() {
    curl_slist* list = nullptr;
    list = curl_slist_append(list, "Accept: text/html, */*");
    list = curl_slist_append(list, "User-Agent: Mozilla/3.0 (compatible; Indy Library)");
    return CurlSlistPtr(list);
}

CurlPtr NuevoCurl(curl_slist* cabeceras) {
    InitCurlOnce();
    CurlPtr h(curl_easy_init());
    if (!h) throw std::runtime_error("no se pudo crear el cliente HTTP");
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (cabeceras) curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras);
    return h;
}

}  // namespace vivi
