#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updater/dbx_error.h"

namespace vivi {

// What an application server of our framework answers to a REST call.

// The session id of a "Pragma: dssession=ID,dssessionexpires=MS" header line; none for
// any other line.
std::optional<std::string> SesionDeCabecera(std::string_view linea);

// The "result" array of a reply with this HTTP status and body. Otherwise throws TDBXError
// with the status and the server's "error" (or "SessionExpired") text, or a text of its
// own when the reply is not one of the framework's.
nlohmann::json ResultadoDeRespuesta(long status, std::string_view cuerpo);

}  // namespace vivi
