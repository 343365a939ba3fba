#include "updater/sql_conn.h"

#include <charconv>
#include <utility>

#include "updater/respuesta_rest.h"

namespace vivi {
namespace {

size_t AnadirCuerpo(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Keeps the session id of a "Pragma: dssession=..." header line.
size_t LeerCabecera(char* data, size_t size, size_t count, void* out) {
    if (auto sesion = SesionDeCabecera(std::string_view(data, size * count))) {
        *static_cast<std::string*>(out) = std::move(*sesion);
    }
    return size * count;
}

std::string Segmento(CURL* c, const nlohmann::json& arg) {
    // Strings go as their text and other values as compact JSON, so 5 becomes "5"; each is
    // percent-escaped, so a '/' inside an argument cannot split the path.
    std::string texto = arg.is_string() ? arg.get<std::string>() : arg.dump();
    char* esc = curl_easy_escape(c, texto.data(), static_cast<int>(texto.size()));
    // curl_easy_escape returns null on failure, and the argument then becomes an empty segment.
    std::string out = esc ? esc : "";
    curl_free(esc);
    return out;
}

}  // namespace

TSQLConnection::~TSQLConnection() { handle_.reset(); }

long TSQLConnection::Milisegundos(const std::string& texto, long def) const {
    long v = 0;
    auto [p, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), v);
    // A timeout text that is empty, not all digits or negative falls back to the default, e.g. an
    // empty ConnectTimeout gives 2000.
    return (ec == std::errc() && p == texto.data() + texto.size() && v >= 0) ? v : def;
}

std::string TSQLConnection::UrlBase() const {
    return "http://" + HostName + ":" + Port + "/" + DatasnapContext + "rest/";
}

void TSQLConnection::Open() {
    if (Connected()) return;
    CurlPtr prueba = NuevoCurl(nullptr);
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = prueba.get();
    const std::string url = UrlBase();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, Milisegundos(ConnectTimeout, 2000));
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        throw TDBXError(static_cast<int>(rc), error[0] ? error : curl_easy_strerror(rc));
    }
    handle_ = NuevoCurl(nullptr);
    sesion_.clear();
    if (AfterConnect) AfterConnect();
}

void TSQLConnection::Close() {
    if (!Connected()) return;
    handle_.reset();
    sesion_.clear();
    if (AfterDisconnect) AfterDisconnect();
}

nlohmann::json TSQLConnection::Ejecutar(std::string_view comando,
                                        const std::vector<nlohmann::json>& args) {
    if (!Connected()) throw TDBXError(0, "Connection is closed");
    CURL* c = handle_.get();
    // The reset clears every option left from the previous call, including pointers to that call's
    // finished locals, so all options are set again here.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

    const auto punto = comando.find('.');
    // E.g. "TORVA.GetDatosAPP" with the argument "ABCD" gives the base URL followed by
    // TORVA/GetDatosAPP/ABCD/.
    std::string url = UrlBase() + std::string(comando.substr(0, punto)) + "/" +
                      std::string(comando.substr(punto + 1)) + "/";
    for (const auto& a : args) url += Segmento(c, a) + "/";

    CurlSlistPtr cabeceras = CabecerasIndy();
    if (!sesion_.empty()) {
        // release hands the list to curl_slist_append, and reset takes back its possibly new head,
        // so the list is freed exactly once.
        cabeceras.reset(curl_slist_append(cabeceras.release(),
                                          ("Pragma: dssession=" + sesion_).c_str()));
    }
    std::string cuerpo;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &AnadirCuerpo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &cuerpo);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &LeerCabecera);
    // The callback writes straight into sesion_, so a reply that carries a new id replaces the
    // stored one even when the call then fails.
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &sesion_);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, Milisegundos(ConnectTimeout, 2000));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, Milisegundos(CommunicationTimeout, 3000));
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        throw TDBXError(static_cast<int>(rc), error[0] ? error : curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

    if (status == 403) sesion_.clear();  // the server dropped it; the next call opens one
    return ResultadoDeRespuesta(status, cuerpo);
}

}  // namespace vivi
