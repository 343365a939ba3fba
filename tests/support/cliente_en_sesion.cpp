/*
 * Keeps one session per client: Get stores the dssession id that SesionDe finds in the first reply
 * and sends it back on every later call, and Mediana times repeated Gets through that same
 * session.
 */
#include "support/cliente_en_sesion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <thread>

namespace vivi::test {

std::string SesionDe(const HttpsResponse& r) {
    auto it = r.headers.find("pragma");
    if (it == r.headers.end()) return "";
    const std::string& v = it->second;
    constexpr std::string_view kKey = "dssession=";
    if (v.rfind(kKey, 0) != 0) return "";
    // The id runs from just after "dssession=" to the first comma, or to the end when there is
    // none; "dssession=abc,x" gives "abc".
    return v.substr(kKey.size(), v.find(',') - kKey.size());
}

HttpsResponse ClienteEnSesion::Get(const std::string& url) {
    HttpsRequest r;
    r.url = url;
    r.local_address = address_;
    if (!session_.empty()) r.headers.push_back("Pragma: dssession=" + session_);
    auto reply = client_.Call(r);
    // Only a call made without a session stores one, so an empty id leaves the next call to try
    // again.
    if (session_.empty()) session_ = SesionDe(reply);
    return reply;
}

std::chrono::steady_clock::duration ClienteEnSesion::Mediana(const std::string& url, int n,
                                                             std::chrono::milliseconds pausa) {
    using Reloj = std::chrono::steady_clock;
    std::vector<Reloj::duration> tiempos;
    for (int i = 0; i < n; ++i) {
        const auto inicio = Reloj::now();
        const auto r = Get(url);
        tiempos.push_back(Reloj::now() - inicio);
        EXPECT_EQ(r.status, 200) << url << ": " << r.error << r.body;
        std::this_thread::sleep_for(pausa);
    }
    std::nth_element(tiempos.begin(), tiempos.begin() + n / 2, tiempos.end());
    return tiempos[n / 2];
}

}  // namespace vivi::test
