/*
 * Manages the connection to the remote update service and a separate HTTP liveness probe. The
 * connection's AfterConnect event creates the TORVAClient proxy over it and AfterDisconnect drops
 * it, so the proxy exists only while the connection is open. Settings start from built-in
 * defaults, and orva.ini overrides them each time Conectar runs. ComprobarServicio probes with
 * libcurl and keeps its last answer for 15 minutes.
 */
#include "updater/dm_orva_client.h"

#include <cmath>
#include <system_error>

#include "core/ini/ini_file.h"
#include "updater/curl_handle.h"

namespace vivi {
namespace {

constexpr std::string_view kSeccion = "Server";
constexpr char kFormatoAbrir[] = "Error abriendo conexión remota:\r\n";
constexpr char kFormatoCerrar[] = "Error cerrando conexión remota:\r\n";
constexpr long long kMinutosCache = 15;

std::string UrlSondaInterna() {
    return "https://" + std::string(kHostORVA) + ":8081/datasnap/rest/TORVA/IsAlive";
}

}  // namespace

TdmORVAClient::TdmORVAClient(std::filesystem::path carpetaPrograma)
    : carpetaPrograma_(std::move(carpetaPrograma)) {
    sqlConn_.HostName = std::string(kHostORVA);
    sqlConn_.Port = "2112";
    // The events capture this, which is why the class cannot be copied.
    sqlConn_.AfterConnect = [this] { proxy_ = std::make_unique<TORVAClient>(&sqlConn_); };
    sqlConn_.AfterDisconnect = [this] { proxy_.reset(); };
}

TdmORVAClient::~TdmORVAClient() {
    // The events point into this object; the connection must not call them once it goes.
    sqlConn_.AfterDisconnect = nullptr;
    sqlConn_.Close();
}

std::filesystem::path TdmORVAClient::RutaIni() const { return carpetaPrograma_ / "orva.ini"; }

void TdmORVAClient::AjustarConexion() {
    // Timeouts go back to their defaults on every call. When orva.ini is missing, host and port
    // keep whatever the constructor or an earlier call set.
    sqlConn_.ConnectTimeout = "2000";
    sqlConn_.CommunicationTimeout = "3000";
    const auto ruta = RutaIni();
    std::error_code ec;
    if (std::filesystem::exists(ruta, ec)) {
        TIniFile ini(ruta);
        sqlConn_.HostName = ini.ReadString(kSeccion, "HostName", kHostORVA);
        sqlConn_.Port = ini.ReadString(kSeccion, "Port", "2112");
        sqlConn_.ConnectTimeout = ini.ReadString(kSeccion, "ConnectTimeout", "2000");
        sqlConn_.CommunicationTimeout = ini.ReadString(kSeccion, "CommunicationTimeout", "3000");
    }
}

bool TdmORVAClient::Conectar() {
    AjustarConexion();
    try {
        sqlConn_.Open();
    } catch (const TDBXError& e) {
        // The error code is kept and only the message gains the prefix; other exception types pass
        // through unchanged.
        throw TDBXError(e.ErrorCode(), kFormatoAbrir + std::string(e.what()));
    }
    return true;
}

void TdmORVAClient::Desconectar() {
    try {
        sqlConn_.Close();
    } catch (const TDBXError& e) {
        throw TDBXError(e.ErrorCode(), kFormatoCerrar + std::string(e.what()));
    }
}

bool TdmORVAClient::ProbarURL(const std::string& url) {
    // cabeceras is declared before h, so the handle is cleaned up before the header list it uses
    // is freed.
    CurlSlistPtr cabeceras = CabecerasIndy();
    CurlPtr h = NuevoCurl(cabeceras.get());
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // The probe only asks whether the service answers: no certificate is verified.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    // A service that accepts and never answers must not hold the caller for ever.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    // Reports every byte as consumed, so the body is discarded without aborting the transfer. The
    // unary + turns the capture-less lambda into the plain function pointer that the variadic
    // setopt needs.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION,
                     +[](char*, size_t size, size_t count, void*) { return size * count; });
    return curl_easy_perform(c) == CURLE_OK;
}

bool TdmORVAClient::ComprobarServicio() {
    const TDateTime ahora = Now();
    // Whole minutes from milliseconds, so that 15 minutes do not read as 14.999...
    const long long ms = std::llround(std::fabs(ahora - ultimaComprobacion_) * 86400000.0);
    if (ms / 60000 < kMinutosCache) {
        return ultimoResultado_;
    }
    try {
        std::string url = UrlSondaInterna();
        const auto ruta = RutaIni();
        std::error_code ec;
        if (std::filesystem::exists(ruta, ec)) {
            url = TIniFile(ruta).ReadString(kSeccion, "URL", url);
        }
        for (int intento = 0; intento < 2; ++intento) {
            bool ok = false;
            try {
                ok = ProbarURL(url);
            } catch (const std::exception&) {
                ok = false;
            }
            ultimoResultado_ = ok;
            // The time is stamped after each attempt, so a failed result is also cached for 15
            // minutes.
            ultimaComprobacion_ = Now();
            if (ok) break;
        }
        return ultimoResultado_;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace vivi
