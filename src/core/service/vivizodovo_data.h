#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/db/attachment.h"
#include "core/db/local_server.h"
#include "core/ini/service_settings.h"
#include "core/log/service_logger.h"
#include "core/service/rutas_sistema.h"
#include "core/service/servicios_hotel.h"
#include "core/version/version.h"

namespace vivi {

// Start-up cannot go on; the reason has already been logged at level 2.
class ArranqueFallido : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The user and password the product's databases are opened with.
inline constexpr std::string_view kUsuarioBD = "SYSDBA";
inline constexpr std::string_view kPasswordBD = "qeltravin";
inline constexpr std::string_view kFicheroBDSistema = "VSWS.SISTEMA.FDB";
inline constexpr std::string_view kFicheroBDSistemaVestora = "VESTORA.SISTEMA.FDB";

db::ConnectParams ParametrosBD(std::string database);

// [DB Access] AccesoLocal: "Automatico" (or "Automático"), "Servidor" or "Embebido", in any
// case; nullopt for anything else.
std::optional<db::LocalAccess> LeerAccesoLocal(std::string_view texto);

// The main data module: fixes the data folder, reads the version data of the service and
// of the desktop program, opens the service settings and the logs, sets how databases
// named by a plain path are reached (AccesoLocal), opens (creating it when missing) the
// service's own system database, opens the product's, then the hotel database named by BD
// for its version check, and lets go of each once it is checked. It then holds for the life
// of the process what the calls share (ServiciosHotel: logs, settings, the pool on the
// hotel database), and no attachment of its own: one kept idle would hold back the
// product's waiting shutdowns and restores of the file.
//
// Where the desktop product would ask through a message box, the text goes to the log at
// level 2 and to standard error and start-up ends: the constructor throws ArranqueFallido,
// or TerminacionSolicitada() is true once it returns (the hotel database is unusable).
class TFVivizodOvoData {
  public:
    struct Opciones {
        std::filesystem::path CarpetaDatos;     // <common app data>/Rizuru Vururudorur/Vestora
        std::filesystem::path RutaAplicacion;   // folder of the running program
        std::size_t MaxConexionesHotel = 32;    // attachments of the calls' pool
        int MaxIntentos = 3;                    // opens of a system database at most
        ColaEnvios::Esperas EsperasEnvios;      // between the tries of a channel-manager push
    };

    explicit TFVivizodOvoData(Opciones opciones);
    ~TFVivizodOvoData();
    TFVivizodOvoData(const TFVivizodOvoData&) = delete;
    TFVivizodOvoData& operator=(const TFVivizodOvoData&) = delete;

    // Level-2 line to the log and to standard error.
    void EscribirError(std::string_view mensaje);

    bool TerminacionSolicitada() const { return terminacion_; }

    const std::filesystem::path& CarpetaDatos() const { return opciones_.CarpetaDatos; }
    const std::filesystem::path& RutaAplicacion() const { return opciones_.RutaAplicacion; }
    const std::string& RutaIniVestora() const { return rutaIniVestora_; }
    const UbicacionSistema& Sistema() const { return sistema_; }
    log::ServiceLogger& Log() { return *log_; }
    ServiceSettings& IniServicio() { return *ini_; }
    ServiciosHotel& Servicios() { return *servicios_; }

    const TVersion& VersionServicio() const { return versionServicio_; }
    const TVersion& VersionAplicacionPrincipal() const { return versionAplicacionPrincipal_; }
    const std::string& CodigoAplicacionPrincipal() const { return codigoAplicacionPrincipal_; }
    const std::string& DescripcionAplicacionPrincipal() const {
        return descripcionAplicacionPrincipal_;
    }
    static constexpr std::string_view CodigoAplicacion = "VSWS";
    static constexpr std::string_view TituloServicio = "Darozav Avu Service";

    // Lets go of every attachment to the hotel database: the pools'
    // (ServiciosHotel::LiberarConexiones). For a pause.
    void LiberarConexionesHotel();

    // Whether start-up opened the system databases (it lets go of them then).
    bool BDSistemaAbierta() const { return bdSistemaAbierta_; }
    bool BDSistemaVestoraAbierta() const { return bdSistemaVestoraAbierta_; }

  private:
    void ConfigurarAccesoLocal();
    void LeerVersiones();
    void AbrirBDSistema();
    bool CrearBDSistema();
    void AbrirBDSistemaVestora();
    std::optional<db::Attachment> AbrirBDSeleccionada(const std::string& ruta);
    bool ComprobarVersionBD(std::optional<db::Attachment>& bd);

    Opciones opciones_;
    std::string rutaIniVestora_;
    UbicacionSistema sistema_;
    TVersion versionServicio_{0, 0, 0, 0};
    TVersion versionAplicacionPrincipal_{0, 0, 0, 0};
    std::string codigoAplicacionPrincipal_;
    std::string descripcionAplicacionPrincipal_;
    std::string dbVersionVest_;
    std::unique_ptr<ServiceSettings> ini_;
    std::unique_ptr<log::ServiceLogger> log_;
    db::LocalServer::Handle accesoLocal_;
    bool bdSistemaAbierta_ = false;
    bool bdSistemaVestoraAbierta_ = false;
    std::unique_ptr<ServiciosHotel> servicios_;
    bool terminacion_ = false;
};

// "major.minor.release.build" with four integer parts; nullopt for anything else.
std::optional<TVersion> LeerVersionMinima(std::string_view texto);

}  // namespace vivi
