#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/db/attachment.h"
#include "core/http/hooks.h"
#include "core/http/session.h"
#include "core/ini/service_settings.h"
#include "core/log/logger.h"

namespace vivi {

// The session's own connection to the hotel database (the session value
// "connVestoraBD" of every client but the staff app). Unconnected when the open failed:
// the calls that use it then fail on their first statement.
class ConexionSesion {
  public:
    explicit ConexionSesion(std::optional<db::Attachment> bd) : bd_(std::move(bd)) {}
    bool Connected() const;
    // Throws std::runtime_error when unconnected. Used by the session's calls, which run
    // one at a time and never during the session's end.
    db::Attachment& BD();
    // The session's end may run on another worker thread than its last call.
    void Cerrar();

  private:
    mutable std::mutex mu_;
    std::optional<db::Attachment> bd_;
};

inline constexpr std::string_view kClaveConexion = "connVestoraBD";
inline constexpr std::string_view kClaveClientIP = "ClientIP";
// The staff app's user name (compared case-sensitively).
inline constexpr std::string_view kUsuarioAppPersonal = "VSMB";

// The session's connection, or nullptr (staff-app sessions have none).
std::shared_ptr<ConexionSesion> ConexionVestoraBD(const http::Session& sesion);

// Builds and opens a session's connection to the database named by BD, logging the open
// and its failure.
std::shared_ptr<ConexionSesion> AbrirConexionBD(Logger& log, const ServiceSettings& ini);

// The server's connect, disconnect and error events of the service.
struct EventosSesion {
    Logger& log;
    const ServiceSettings& ini;

    void DSServer1Connect(http::Session& sesion) const;
    void DSServer1Disconnect(http::Session& sesion) const;
    void DSServer1Error(const std::string& mensaje) const;
};

// Hooks of the server: the session events above and the given call wrapper.
http::ServerHooks HooksServicio(Logger& log, const ServiceSettings& ini,
                                http::CallWrapper envoltura);

}  // namespace vivi
