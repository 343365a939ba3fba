// The cloud service's replies to the updater's REST calls: the session header and the
// body, {"result":[...]}, {"error":...} or {"SessionExpired":...}, under some status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/respuesta_rest.h"

namespace {

void Comprobar(bool condicion) {
    if (!condicion) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the status: the ones the calls tell apart, or any other.
    constexpr long kEstados[] = {200, 403, 500, 404, 0, 201, 302, -1};
    const long status = kEstados[data[0] % 8];
    const std::string_view texto(reinterpret_cast<const char*>(data + 1), size - 1);

    if (const auto sesion = vivi::SesionDeCabecera(texto)) {
        Comprobar(sesion->find_first_of(",\r\n ") == std::string::npos);
        Comprobar(texto.find("dssession=" + *sesion) != std::string_view::npos);
    }
    try {
        const nlohmann::json resultado = vivi::ResultadoDeRespuesta(status, texto);
        Comprobar(status == 200 && resultado.is_array());
    } catch (const vivi::TDBXError& e) {
        Comprobar(e.ErrorCode() == status);
    }
    return 0;
}
