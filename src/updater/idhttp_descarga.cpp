/*
 * Runs one HTTP GET through libcurl into memory while passing its progress to the client's events.
 * Get configures a fresh handle, and a per-transfer DescargaEnCurso carries the client, the handle
 * and the growing body into the write and progress callbacks. The client's flags join the two
 * sides: Get sets conectado_ only while curl_easy_perform runs, Disconnect turns that into
 * cortar_, and both callbacks check cortar_ to abort the transfer.
 */
#include "updater/idhttp_descarga.h"

#include <stdexcept>

#include "updater/curl_handle.h"

namespace vivi {

// State of one transfer, shared with libcurl's callbacks.
struct DescargaEnCurso {
    TIdHTTPDescarga& cliente;
    CURL* curl;
    std::string cuerpo;
    bool empezada = false;

    bool Cortada() const { return cliente.cortar_; }

    static size_t Escribir(char* data, size_t size, size_t count, void* p) {
        auto& d = *static_cast<DescargaEnCurso*>(p);
        // Returning 0, fewer bytes than delivered, makes libcurl abort the transfer with a write
        // error.
        if (d.Cortada()) return 0;
        if (!d.empezada) {
            d.empezada = true;
            curl_off_t total = -1;
            // The length is read once, on the first chunk; libcurl gives -1 when it is unknown,
            // which the event receives as 0.
            curl_easy_getinfo(d.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            if (d.cliente.OnWorkBegin) d.cliente.OnWorkBegin(TWorkMode::wmRead, total > 0 ? total : 0);
            // OnWorkBegin's handler may itself have called Disconnect.
            if (d.Cortada()) return 0;
        }
        d.cuerpo.append(data, size * count);
        if (d.cliente.OnWork) {
            d.cliente.OnWork(TWorkMode::wmRead, static_cast<std::int64_t>(d.cuerpo.size()));
        }
        return d.Cortada() ? 0 : size * count;
    }

    static int Progreso(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        // A nonzero return aborts the transfer, so a cut takes effect even while no body data
        // arrives.
        return static_cast<DescargaEnCurso*>(p)->Cortada() ? 1 : 0;
    }
};

std::string TIdHTTPDescarga::Get(const std::string& url) {
    CurlSlistPtr cabeceras = CabecerasIndy();
    CurlPtr h = NuevoCurl(cabeceras.get());
    CURL* c = h.get();
    DescargaEnCurso d{*this, c, {}};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &DescargaEnCurso::Escribir);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &DescargaEnCurso::Progreso);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &d);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    // A stalled server ends the transfer instead of holding the window for ever.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
    if (!CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, CaFile.c_str());

    // Cleared first because a cut from an earlier transfer stays set; only a Disconnect during
    // this one aborts it.
    cortar_ = false;
    conectado_ = true;
    const CURLcode rc = curl_easy_perform(c);
    conectado_ = false;
    // OnWorkEnd pairs with OnWorkBegin: it runs on failure too, but only once a chunk has arrived.
    if (d.empezada && OnWorkEnd) OnWorkEnd(TWorkMode::wmRead);
    if (rc != CURLE_OK) {
        if (cortar_) throw std::runtime_error("Conexión cerrada durante la descarga");
        throw std::runtime_error(error[0] ? error : curl_easy_strerror(rc));
    }
    return std::move(d.cuerpo);
}

void TIdHTTPDescarga::Disconnect() {
    if (conectado_) cortar_ = true;
}

}  // namespace vivi
