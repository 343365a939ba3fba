#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "channel/http_post.h"
#include "core/ini/service_settings.h"
#include "core/log/logger.h"

namespace vivi::channel {

// Keys of section [No-Ip] of VivizodOvo.ini that name the two outside services, each a
// scheme and host (and port if needed) without a path; a value without a scheme is taken
// as plain HTTP. The echo page is fetched from "/", the update sent to "/nic/update".
inline constexpr std::string_view kClaveEchoUrl = "EchoUrl";
inline constexpr std::string_view kClaveUpdateUrl = "UpdateUrl";
inline constexpr std::string_view kEchoUrlDefecto = "http://checkip.dyndns.org";
inline constexpr std::string_view kUpdateUrlDefecto = "http://dynupdate.no-ip.com";

// Keeps the dynamic-DNS host name pointed at the hotel's public address: every run asks
// the echo service for the address and, when it changed, sends it to the provider.
//
// An update that did not reach the provider or that the provider could not handle (no
// reply, a server error, its "911") is sent again at the next run even when the address
// has not changed; one that the provider refused (bad credentials, unknown host, abuse,
// any other client error) waits until the address changes, so a wrong account does not
// hammer the provider every ten minutes.
//
// Settings are read from the file at every run. Runs are serialised; the object may be
// read from any thread.
class NoIpJob {
  public:
    NoIpJob(Logger& log, const ServiceSettings& settings, HttpOptions http = {});

    // The timer's entry point. Never throws: every failure ends in the service log.
    void ActualizarNoIp() noexcept;

    // Asks the echo service for the public address and keeps it as UltimaIP. When the echo
    // gives no address, UltimaIP keeps its value. Never throws.
    void ObtenerIPPublica() noexcept;

    // The last public address seen ("" until one is).
    std::string UltimaIP() const;

  private:
    enum class Resultado { kHecho, kRechazado, kReintentar };

    std::optional<std::string> ConsultarEco() const noexcept;
    Resultado EnviarActualizacion(const std::string& ip);
    Resultado InterpretarRespuesta(const HttpReply& reply, const std::string& ip);
    void ConfirmarDireccion(std::string_view respuesta, std::string_view prefijo,
                            const std::string& ip);

    Logger& log_;
    const ServiceSettings& settings_;
    HttpOptions http_;

    std::mutex ejecucion_;  // one run at a time
    mutable std::mutex mu_;
    std::string ultima_ip_;
    bool pendiente_ = false;  // the last update for ultima_ip_ must be sent again
};

}  // namespace vivi::channel
