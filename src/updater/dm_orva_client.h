#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/time/datetime.h"
#include "updater/orva_client.h"
#include "updater/sql_conn.h"

namespace vivi {

// The cloud service's host when no orva.ini names another.
inline constexpr std::string_view kHostORVA = "orva.rizurusoftware.com";

// The client of the maker's cloud service ORVA: the connection for its remote methods and
// its liveness probe. orva.ini in the program's folder (section Server) may replace the
// host, port, timeouts and probe URL; it is only read.
class TdmORVAClient {
  public:
    explicit TdmORVAClient(std::filesystem::path carpetaPrograma);
    ~TdmORVAClient();
    TdmORVAClient(const TdmORVAClient&) = delete;
    TdmORVAClient& operator=(const TdmORVAClient&) = delete;

    // The connection's timeouts, then what orva.ini gives (the first steps of Conectar).
    void AjustarConexion();
    // Opens the connection (true), or throws TDBXError "Error abriendo conexión remota:...".
    bool Conectar();
    // Throws TDBXError "Error cerrando conexión remota:..." when the close fails.
    void Desconectar();
    // Whether the service answered its liveness probe; an answer holds for 15 minutes.
    bool ComprobarServicio();

    // The proxy while the connection is open; null otherwise.
    TORVAClient* Cliente() { return proxy_.get(); }
    TSQLConnection& SQLConn() { return sqlConn_; }

  private:
    std::filesystem::path RutaIni() const;
    bool ProbarURL(const std::string& url);

    std::filesystem::path carpetaPrograma_;
    TSQLConnection sqlConn_;
    std::unique_ptr<TORVAClient> proxy_;
    TDateTime ultimaComprobacion_ = 0;
    bool ultimoResultado_ = false;
};

}  // namespace vivi
