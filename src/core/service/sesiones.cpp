/*
 * Connects the HTTP server's session and connection events to the service. HooksServicio builds
 * the hooks, and EventosSesion writes log lines for a session's opening, closing and errors.
 * ConexionSesion holds one session's database attachment: BD() opens it when first needed, and it
 * is let go when the server ends it, on a pause, or on a move to the local server. A mutex guards
 * the attachment and its flags, and a release asked for while the attachment is in use waits for
 * FinUso. RechazosSesion and LlamadasOcupado cut floods of refusals down to one line per minute.
 */
#include "core/service/sesiones.h"

#include <stdexcept>
#include <utility>

#include "core/http/clave_direccion.h"
#include "core/http/connection_rate.h"
#include "core/service/avisos_por_direccion.h"
#include "core/service/vivizodovo_data.h"

namespace vivi {
namespace {

// A flood of refused sessions writes one line per address and minute,
// naming the address as the rules count it (an IPv6 host's /64).
class RechazosSesion {
  public:
    explicit RechazosSesion(Logger& log) : log_(log) {}
    // Only kTooManyNew refusals can write a line, and only when demasiadasNuevas_.Toca answers
    // true for the address key.
    void operator()(const std::string& ip, http::SessionRefusal motivo) {
        const std::string clave = http::ClaveDireccion(ip);
        if (motivo == http::SessionRefusal::kTooManyNew && demasiadasNuevas_.Toca(clave))
            log_.EscribirLog(kAviso, "Sesión rechazada por exceso de sesiones nuevas: " + clave);
    }

  private:
    Logger& log_;
    AvisosPorDireccion demasiadasNuevas_;
};

// Calls answered busy: one line per group of addresses (an IPv6 host's /48) and minute.
class LlamadasOcupado {
  public:
    explicit LlamadasOcupado(Logger& log) : log_(log) {}
    void operator()(const std::string& ip) {
        const std::string grupo = http::GrupoDireccion(http::ClaveDireccion(ip));
        if (avisos_.Toca(grupo))
            log_.EscribirLog(kAviso, "Llamada rechazada con el servidor ocupado: " + grupo);
    }

  private:
    Logger& log_;
    AvisosPorDireccion avisos_;
};

// "Cerradas N conexiones[ nuevas] desde ADDRESS en el último minuto", the start of a count
// of connections a rule closed.
std::string Cerradas(std::uint64_t cerradas, std::string_view cuales, const std::string& clave) {
    // An empty key stands for the addresses counted together. Cerradas(12, " nuevas", "") gives
    // "Cerradas 12 conexiones nuevas desde otras direcciones en el último minuto".
    const std::string desde = clave.empty() ? "otras direcciones" : clave;
    return "Cerradas " + std::to_string(cerradas) + " conexiones" + std::string(cuales) +
           " desde " + desde + " en el último minuto";
}

}  // namespace

std::string TextoConexionesCerradas(const std::string& clave, std::uint64_t cerradas,
                                    std::size_t porSegundo) {
    // The burst shown is porSegundo multiplied by http::ConnectionRate::kBurstSeconds.
    return Cerradas(cerradas, " nuevas", clave) + " sin atenderlas: pasan de " +
           std::to_string(porSegundo) + " por segundo, con ráfagas de " +
           std::to_string(porSegundo * http::ConnectionRate::kBurstSeconds) +
           " (MaxConexionesPorSegundoIP)";
}

std::string TextoConexionesCortadas(const std::string& clave, std::uint64_t cerradas,
                                    const TopesConexiones& topes) {
    return Cerradas(cerradas, "", clave) +
           " para hacer sitio a otras: " + TextoTopesConexiones(topes);
}

// The first callback passed to OnMove calls Soltar(true), which lets go only of an embedded
// attachment. The third calls Soltar(false), which lets go of any attachment.
ConexionSesion::ConexionSesion(Apertura abrir)
    : abrir_(std::move(abrir)),
      mover_(db::LocalServer::Process().OnMove([this] { Soltar(true); }, {},
                                               [this] { Soltar(false); })) {}

bool ConexionSesion::Connected() const {
    std::lock_guard lock(mu_);
    return bd_.has_value();
}

void ConexionSesion::Cerrar() {
    // The attachment is moved out under the lock and detached when bd leaves scope, after the lock
    // is released. A slow detach therefore never blocks the other users.
    std::optional<db::Attachment> bd;
    {
        std::lock_guard lock(mu_);
        bd.swap(bd_);
        // With abrir_ cleared, no later BD(), FinUso or Soltar can mark the attachment to be
        // opened again.
        abrir_ = nullptr;
        intentar_ = false;
    }
}

ConexionSesion::Uso ConexionSesion::BD() {
    std::lock_guard lock(mu_);
    // An attachment the server has ended is dropped. While an opener remains, it is opened again
    // in this same call below.
    if (bd_ && bd_->ended()) {
        // The server ended it: let go without a request to the server, and open anew.
        bd_.reset();
        intentar_ = abrir_ != nullptr;
    }
    // intentar_ is cleared before the open. A failed open, where abrir_ gives nullopt, is not
    // tried again until something sets the flag, and this call then throws.
    if (intentar_ && abrir_) {
        intentar_ = false;
        bd_ = abrir_();
    }
    if (!bd_) throw std::runtime_error("La conexión contra base de datos no está abierta");
    // The attachment stays marked busy until FinUso runs. A release asked for in the meantime is
    // only recorded in soltar_.
    enUso_ = true;
    return Uso(*this, *bd_);
}

void ConexionSesion::FinUso() {
    std::optional<db::Attachment> suelta;  // detached outside the lock
    std::lock_guard lock(mu_);
    enUso_ = false;
    // Only a release that Soltar put off while the attachment was in use lets go of it here.
    // Otherwise it stays open for the next BD().
    if (!std::exchange(soltar_, false)) return;
    suelta.swap(bd_);
    intentar_ = abrir_ != nullptr;
}

void ConexionSesion::Liberar() { Soltar(false); }

void ConexionSesion::Soltar(bool soloEmbebida) {
    std::optional<db::Attachment> suelta;
    std::lock_guard lock(mu_);
    if (!bd_ || (soloEmbebida && !bd_->embedded())) return;
    if (enUso_) {
        soltar_ = true;
        return;
    }
    suelta.swap(bd_);
    intentar_ = abrir_ != nullptr;
}

std::shared_ptr<ConexionSesion> ConexionVestoraBD(const http::Session& sesion) {
    const auto valor = sesion.Value(kClaveConexion);
    if (!valor) return nullptr;
    if (const auto* p = std::any_cast<std::shared_ptr<ConexionSesion>>(&*valor)) return *p;
    return nullptr;
}

std::optional<db::Attachment> AbrirConexionBD(Logger& log, const ServiceSettings& ini) {
    std::optional<db::Attachment> bd;
    // Never throws. Any failure, an empty BD included, is logged as an error and gives nullopt,
    // which makes BD() throw its own error.
    try {
        log.EscribirLog(kInfo, "Abriendo conexión contra base de datos");
        const std::string ruta = ini.BD();
        if (ruta.empty()) throw std::runtime_error("No hay base de datos seleccionada (BD)");
        bd.emplace(db::Attachment::Attach(ParametrosBD(ruta)));
    } catch (const std::exception& e) {
        log.EscribirLog(kError,
                        std::string("Error abriendo conexión contra base de datos: ") + e.what());
    }
    return bd;
}

log::LogDeLlamada EventosSesion::LogDeSesion(const http::Session& sesion, bool escribe) const {
    return log::LogDeLlamada(log, limite, sesion.client_ip(), escribe,
                             [&sesion] { return sesion.proven(); });
}

void EventosSesion::DSServer1Connect(http::Session& sesion) const {
    // Sessions of the staff app get no line and no connection here.
    if (sesion.user() == kUsuarioAppPersonal) return;
    // Written as a write's line: always for a session that came with the password, within
    // its address's share for one that proved nothing (a session opened on every call).
    LogDeSesion(sesion, true).EscribirLog(kInfo, "Conexión establecida: " + sesion.client_ip());
    sesion.SetValue(kClaveClientIP, sesion.client_ip());
    // Left as it is when already present, so a second connect event reuses the session's
    // ConexionSesion.
    if (!sesion.HasValue(kClaveConexion)) {
        sesion.SetValue(kClaveConexion,
                        std::make_shared<ConexionSesion>(
                            [&log = log, &ini = ini] { return AbrirConexionBD(log, ini); }));
    }
}

void EventosSesion::DSServer1Disconnect(http::Session& sesion) const {
    // Taken out of the session first, so ConexionVestoraBD finds nothing afterwards. Cerrar then
    // drops the attachment and the opener, even when another holder keeps the shared object.
    auto valor = sesion.TakeValue(kClaveConexion);
    if (!valor) return;
    if (auto* p = std::any_cast<std::shared_ptr<ConexionSesion>>(&*valor); p && *p) {
        (*p)->Cerrar();
    }
}

void EventosSesion::DSServer1Error(const std::string& mensaje,
                                   const http::Session* sesion) const {
    const std::string linea = "Error del servidor: " + mensaje;
    if (sesion == nullptr) {
        log.EscribirLog(kError, linea);
        return;
    }
    LogDeSesion(*sesion, false).EscribirLog(kError, linea);
}

http::ServerHooks HooksServicio(Logger& log, const ServiceSettings& ini,
                                http::CallWrapper envoltura, log::LimitePorDireccion* limite) {
    const EventosSesion eventos{log, ini, limite};
    http::ServerHooks hooks;
    hooks.on_connect = [eventos](http::Session& s) { eventos.DSServer1Connect(s); };
    hooks.on_disconnect = [eventos](http::Session& s) { eventos.DSServer1Disconnect(s); };
    // A pause lets go of the session's attachment, or marks it for FinUso while it is in use. The
    // next BD() opens a fresh one.
    hooks.on_pause = [](http::Session& s) {
        if (auto conexion = ConexionVestoraBD(s)) conexion->Liberar();
    };
    hooks.on_error = [eventos](const std::string& m, const http::Session* s) {
        eventos.DSServer1Error(m, s);
    };
    // The shared pointer lets every copy of the hook count into one per-minute record.
    hooks.on_session_refused = [rechazos = std::make_shared<RechazosSesion>(log)](
                                   const std::string& ip, http::SessionRefusal motivo) {
        (*rechazos)(ip, motivo);
    };
    hooks.on_connections_refused = [&log](const std::string& clave, std::uint64_t cerradas,
                                          std::size_t porSegundo) {
        log.EscribirLog(kAviso, TextoConexionesCerradas(clave, cerradas, porSegundo));
    };
    hooks.on_connections_cut = [&log](const std::string& clave, std::uint64_t cerradas,
                                      std::size_t total, std::size_t porIp) {
        log.EscribirLog(kAviso, TextoConexionesCortadas(clave, cerradas, {total, porIp}));
    };
    hooks.on_busy = [ocupado = std::make_shared<LlamadasOcupado>(log)](const std::string& ip) {
        (*ocupado)(ip);
    };
    hooks.call_wrapper = std::move(envoltura);
    return hooks;
}

}  // namespace vivi
