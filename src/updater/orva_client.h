#pragma once

#include <cstdint>
#include <string>

#include "updater/sql_conn.h"

namespace vivi {

// Client proxy of the cloud service's server class TORVA. Every call's errors (connection
// lost, the server's own error) reach the caller as TDBXError.
class TORVAClient {
  public:
    // Throws std::logic_error when the connection is null.
    explicit TORVAClient(TSQLConnection* conexion);

    // The program record of an application (comma text).
    std::string GetDatosAPP(const std::string& aplicacion);
    // The newest update of an application (comma text; empty when there is none).
    std::string GetActualizaciones(const std::string& aplicacion);
    std::string GetActualizaciones2(const std::string& aplicacion, std::int32_t cliente);
    bool InsertLOG(const std::string& dato1, const std::string& dato2,
                   const std::string& mensaje, std::int32_t valor);

  private:
    nlohmann::json Resultado(std::string_view comando, const std::vector<nlohmann::json>& args);

    TSQLConnection* conexion_;  // not owned
    bool instanceOwner_ = true;
};

}  // namespace vivi
