#include "channel/noip/noip_job.h"

#include <cctype>
#include <cstdio>
#include <exception>

#include "channel/noip/noip_password.h"
#include "channel/noip/pagina_eco.h"

namespace vivi::channel {
namespace {

constexpr std::string_view kNoIp = "No-Ip";

// Both spellings are the service's own log texts: the first covers the request to the
// provider, the second anything that failed before it.
constexpr std::string_view kErrorActualizando = "Error actualizando ip. ";
constexpr std::string_view kErrorAntesDeActualizar = "Error actualziando ip. ";

std::string UrlBase(const TIniFile& ini, std::string_view clave, std::string_view defecto) {
    std::string url(Recortar(ini.ReadString(kNoIp, clave, defecto)));
    if (url.empty()) url = defecto;
    if (url.find("://") == std::string::npos) url.insert(0, "http://");
    while (url.ends_with('/')) url.pop_back();
    return url;
}

// Query values travel percent-encoded, so that a value can never add a key of its own.
std::string CodificarValor(std::string_view valor) {
    std::string out;
    for (unsigned char c : valor) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string QuitarTodos(std::string_view texto, std::string_view quitar) {
    std::string out;
    for (size_t i = 0; i < texto.size();) {
        if (texto.substr(i).starts_with(quitar)) {
            i += quitar.size();
        } else {
            out += texto[i++];
        }
    }
    return out;
}

}  // namespace

NoIpJob::NoIpJob(Logger& log, const ServiceSettings& settings, HttpOptions http)
    : log_(log), settings_(settings), http_(std::move(http)) {}

std::string NoIpJob::UltimaIP() const {
    std::lock_guard lock(mu_);
    return ultima_ip_;
}

std::optional<std::string> NoIpJob::ConsultarEco() const noexcept {
    // The echo gets no credentials: they belong to the provider alone.
    try {
        std::string url = UrlBase(settings_.IniServicio(), kClaveEchoUrl, kEchoUrlDefecto) + "/";
        HttpReply reply = HttpGet(url, std::nullopt, http_);
        if (reply.status != 200) return std::nullopt;
        return DireccionPaginaEco(reply.body);
    } catch (...) {
        // Without the echo there is no address to compare; the next run asks again.
        return std::nullopt;
    }
}

void NoIpJob::ObtenerIPPublica() noexcept {
    std::lock_guard run(ejecucion_);
    if (auto ip = ConsultarEco()) {
        std::lock_guard lock(mu_);
        ultima_ip_ = std::move(*ip);
    }
}

void NoIpJob::ActualizarNoIp() noexcept {
    std::lock_guard run(ejecucion_);
    std::string ip;
    try {
        std::optional<std::string> eco = ConsultarEco();
        if (!eco) return;
        ip = std::move(*eco);
        std::lock_guard lock(mu_);
        bool cambio = ip != ultima_ip_;
        ultima_ip_ = ip;
        if (!cambio && !pendiente_) return;
    } catch (const std::exception& e) {
        log_.EscribirLog(kAviso, std::string(kErrorAntesDeActualizar) + e.what());
        return;
    } catch (...) {
        log_.EscribirLog(kAviso, std::string(kErrorAntesDeActualizar) + "error desconocido");
        return;
    }

    Resultado resultado = Resultado::kReintentar;
    try {
        resultado = EnviarActualizacion(ip);
    } catch (const std::exception& e) {
        log_.EscribirLog(kAviso, std::string(kErrorActualizando) + e.what());
    } catch (...) {
        log_.EscribirLog(kAviso, std::string(kErrorActualizando) + "error desconocido");
    }
    std::lock_guard lock(mu_);
    pendiente_ = resultado == Resultado::kReintentar;
}

NoIpJob::Resultado NoIpJob::EnviarActualizacion(const std::string& ip) {
    BasicAuth auth{settings_.NoIpUsuario(), DecodificarPasswordNoIp(settings_.NoIpPassword())};
    std::string url = UrlBase(settings_.IniServicio(), kClaveUpdateUrl, kUpdateUrlDefecto) +
                      "/nic/update?hostname=" + CodificarValor(settings_.NoIpHost()) +
                      "&myip=" + CodificarValor(ip);
    return InterpretarRespuesta(HttpGet(url, auth, http_), ip);
}

NoIpJob::Resultado NoIpJob::InterpretarRespuesta(const HttpReply& reply, const std::string& ip) {
    const std::string& respuesta = reply.body;
    std::string texto(Recortar(respuesta));
    if (reply.status >= 400) {
        // A client error is the provider turning the request down; a server error may
        // pass by the next run.
        log_.EscribirLog(kAviso, std::string(kErrorActualizando) + "HTTP " +
                                     std::to_string(reply.status) +
                                     (texto.empty() ? "" : " " + texto));
        return reply.status >= 500 ? Resultado::kReintentar : Resultado::kRechazado;
    }
    if (reply.status != 200) {
        log_.EscribirLog(kAviso, "No se ha podido actualizar la IP. Error: " + texto);
        return Resultado::kReintentar;
    }
    if (respuesta.find("nochg") != std::string::npos) {
        ConfirmarDireccion(respuesta, "nochg ", ip);
        log_.EscribirLog(kInfo, "Servidor No-ip actualizado. La IP no ha cambiado.");
        return Resultado::kHecho;
    }
    if (respuesta.find("good") != std::string::npos) {
        ConfirmarDireccion(respuesta, "good ", ip);
        log_.EscribirLog(kInfo, "Servidor No-ip actualizado. La IP ha cambiado a " + UltimaIP());
        return Resultado::kHecho;
    }
    log_.EscribirLog(kAviso, "Servidor No-ip no actualizado. Error " + texto);
    // "911" is the provider's own trouble; everything else is a refusal of this request.
    return texto.starts_with("911") ? Resultado::kReintentar : Resultado::kRechazado;
}

void NoIpJob::ConfirmarDireccion(std::string_view respuesta, std::string_view prefijo,
                                 const std::string& ip) {
    // The provider's answer names the address it holds; an answer that names none leaves
    // the echo's address, so the next run does not take a word of the answer for a change.
    std::string confirmada(Recortar(QuitarTodos(respuesta, prefijo)));
    std::lock_guard lock(mu_);
    ultima_ip_ = EsDireccionIP(confirmada) ? confirmada : ip;
}

}  // namespace vivi::channel
