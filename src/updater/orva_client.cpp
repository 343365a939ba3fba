/*
 * Wraps TORVA's server methods as typed calls over a connection it does not own. Each method
 * passes its arguments to Resultado, which runs the command through Ejecutar and keeps the last
 * element of the reply's result array. The method then checks that element's JSON type and
 * converts it, throwing TDBXError with code 0 on a mismatch.
 */
#include "updater/orva_client.h"

#include <stdexcept>

namespace vivi {

TORVAClient::TORVAClient(TSQLConnection* conexion) : conexion_(conexion) {
    if (!conexion_) {
        throw std::logic_error("Connection cannot be nil.  Make sure the connection has been opened.");
    }
}

nlohmann::json TORVAClient::Resultado(std::string_view comando,
                                      const std::vector<nlohmann::json>& args) {
    nlohmann::json r = conexion_->Ejecutar(comando, args);
    // An empty result array would leave back() undefined, so it becomes an error naming the
    // command.
    if (r.empty()) throw TDBXError(0, "Respuesta sin resultado de " + std::string(comando));
    return r.back();
}

namespace {
std::string Texto(const nlohmann::json& v, std::string_view comando) {
    if (!v.is_string()) throw TDBXError(0, "Resultado no válido de " + std::string(comando));
    return v.get<std::string>();
}
}  // namespace

std::string TORVAClient::GetDatosAPP(const std::string& aplicacion) {
    return Texto(Resultado("TORVA.GetDatosAPP", {aplicacion}), "TORVA.GetDatosAPP");
}

std::string TORVAClient::GetActualizaciones(const std::string& aplicacion) {
    return Texto(Resultado("TORVA.GetActualizaciones", {aplicacion}), "TORVA.GetActualizaciones");
}

std::string TORVAClient::GetActualizaciones2(const std::string& aplicacion, std::int32_t cliente) {
    return Texto(Resultado("TORVA.GetActualizaciones2", {aplicacion, cliente}),
                 "TORVA.GetActualizaciones2");
}

bool TORVAClient::InsertLOG(const std::string& dato1, const std::string& dato2,
                            const std::string& mensaje, std::int32_t valor) {
    const nlohmann::json r = Resultado("TORVA.InsertLOG", {dato1, dato2, mensaje, valor});
    if (!r.is_boolean()) throw TDBXError(0, "Resultado no válido de TORVA.InsertLOG");
    return r.get<bool>();
}

}  // namespace vivi
