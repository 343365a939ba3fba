#pragma once

#include <curl/curl.h>

#include <memory>

namespace vivi {

// libcurl's global set-up, once per process, before the first easy handle.
void InitCurlOnce();

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

struct CurlSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// A new easy handle with the settings every updater request shares: http and https only,
// no signals, and the header fields the product's HTTP clients sent.
CurlPtr NuevoCurl(curl_slist* cabeceras);
CurlSlistPtr CabecerasIndy();

}  // namespace vivi
