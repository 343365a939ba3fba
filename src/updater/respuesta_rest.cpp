#include "updater/respuesta_rest.h"

namespace vivi {

std::optional<std::string> SesionDeCabecera(std::string_view linea) {
    constexpr std::string_view kClave = "dssession=";
    if (linea.size() > 7 && (linea.substr(0, 7) == "Pragma:" || linea.substr(0, 7) == "pragma:")) {
        auto pos = linea.find(kClave);
        if (pos != std::string_view::npos) {
            auto valor = linea.substr(pos + kClave.size());
            auto fin = valor.find_first_of(",\r\n ");
            return std::string(valor.substr(0, fin));
        }
    }
    return std::nullopt;
}

nlohmann::json ResultadoDeRespuesta(long status, std::string_view cuerpo) {
    // With exceptions off, parse yields a discarded value instead of throwing, so a body that is
    // not JSON reaches the generic error below.
    const nlohmann::json respuesta = nlohmann::json::parse(cuerpo, nullptr, false);
    if (status == 200 && respuesta.is_object() && respuesta.contains("result") &&
        respuesta["result"].is_array()) {
        return respuesta["result"];
    }
    if (respuesta.is_object()) {
        for (const char* clave : {"error", "SessionExpired"}) {
            auto it = respuesta.find(clave);
            if (it != respuesta.end() && it->is_string()) {
                throw TDBXError(static_cast<int>(status), it->get<std::string>());
            }
        }
    }
    throw TDBXError(static_cast<int>(status),
                    "Respuesta no válida del servidor (HTTP " + std::to_string(status) + ")");
}

}  // namespace vivi
