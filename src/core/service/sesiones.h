#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/db/attachment.h"
#include "core/db/local_server.h"
#include "core/http/hooks.h"
#include "core/http/session.h"
#include "core/ini/service_settings.h"
#include "core/log/limite_por_direccion.h"
#include "core/log/logger.h"
#include "core/service/topes_conexiones.h"

namespace vivi {

// The session's own connection to the hotel database (the session value
// "connVestoraBD" of every client but the staff app). It attaches on the first call that
// uses it, not when the session connects: most sessions never do, and an attachment per
// session is what fills memory when the session cap fills. Unconnected when the open
// failed: the calls that use it then fail on their first statement. When plain paths move
// to the local server, an embedded connection is released (at once, or when the call
// using it ends) and the session's next call opens it again through the server; when a
// file is found shut down or shutting down, the connection is released however it is held.
class ConexionSesion {
  public:
    using Apertura = std::function<std::optional<db::Attachment>()>;
    explicit ConexionSesion(Apertura abrir);
    ConexionSesion(const ConexionSesion&) = delete;
    ConexionSesion& operator=(const ConexionSesion&) = delete;

    // The connection while a call uses it.
    class Uso {
      public:
        Uso(const Uso&) = delete;
        Uso& operator=(const Uso&) = delete;
        ~Uso() { conexion_.FinUso(); }
        db::Attachment& operator*() const { return bd_; }
        db::Attachment* operator->() const { return &bd_; }

      private:
        friend class ConexionSesion;
        Uso(ConexionSesion& conexion, db::Attachment& bd) : conexion_(conexion), bd_(bd) {}
        ConexionSesion& conexion_;
        db::Attachment& bd_;
    };

    // True once opened and still open; never opens it.
    bool Connected() const;
    // Opens the connection on first use (one attempt per session, one more after a move
    // released it, and one more after the server ended it). Throws std::runtime_error when
    // unconnected. Used by the session's calls, which run one at a time and never during
    // the session's end.
    Uso BD();
    // The session's end may run on another worker thread than its last call.
    void Cerrar();
    // Lets go of the connection, whichever engine holds it (a pause: the desktop product
    // may need the database to itself); the session's next use opens it again.
    void Liberar();

  private:
    void FinUso();
    void Soltar(bool soloEmbebida);

    mutable std::mutex mu_;
    Apertura abrir_;  // empty once closed
    bool intentar_ = true;  // the next use opens it
    bool enUso_ = false;
    bool soltar_ = false;  // a move asked for it while in use
    std::optional<db::Attachment> bd_;
    db::LocalServer::Handle mover_;  // last: unsubscribed before the rest goes
};

inline constexpr std::string_view kClaveConexion = "connVestoraBD";
inline constexpr std::string_view kClaveClientIP = "ClientIP";
// The staff app's user name (compared case-sensitively).
inline constexpr std::string_view kUsuarioAppPersonal = "VSMB";

// The session's connection, or nullptr (staff-app sessions have none).
std::shared_ptr<ConexionSesion> ConexionVestoraBD(const http::Session& sesion);

// Opens a connection to the database named by BD, logging the open and its failure
// (nullopt then).
std::optional<db::Attachment> AbrirConexionBD(Logger& log, const ServiceSettings& ini);

// The server's connect, disconnect and error events of the service. A session's lines
// (its connection, an error of its call) are written as its calls' own lines are (see
// LogDeLlamada), under `limite` when there is one.
struct EventosSesion {
    Logger& log;
    const ServiceSettings& ini;
    log::LimitePorDireccion* limite = nullptr;

    void DSServer1Connect(http::Session& sesion) const;
    void DSServer1Disconnect(http::Session& sesion) const;
    void DSServer1Error(const std::string& mensaje, const http::Session* sesion) const;

  private:
    log::LogDeLlamada LogDeSesion(const http::Session& sesion, bool escribe) const;
};

// "Cerradas N conexiones nuevas desde ADDRESS en el último minuto sin atenderlas:
// pasan de R por segundo, con ráfagas de B (MaxConexionesPorSegundoIP)"; an empty address
// stands for the addresses beyond those counted at once ("otras direcciones").
std::string TextoConexionesCerradas(const std::string& clave, std::uint64_t cerradas,
                                    std::size_t porSegundo);

// "Cerradas N conexiones desde ADDRESS en el último minuto para hacer sitio a otras:
// Conexiones abiertas como mucho: ..." (TextoTopesConexiones): connections closed for the
// connection caps, to make room or for want of it.
std::string TextoConexionesCortadas(const std::string& clave, std::uint64_t cerradas,
                                    const TopesConexiones& topes);

// Hooks of the server: the session events above, the release of each session's
// connection at a pause, the log of refused sessions (one line per address, reason and
// minute), of new connections closed over their address's rate (one line per address
// and minute, TextoConexionesCerradas) or for the connection caps (the same,
// TextoConexionesCortadas) and of calls answered busy (one line per group of
// addresses and minute), and the given call wrapper.
http::ServerHooks HooksServicio(Logger& log, const ServiceSettings& ini,
                                http::CallWrapper envoltura,
                                log::LimitePorDireccion* limite = nullptr);

}  // namespace vivi
