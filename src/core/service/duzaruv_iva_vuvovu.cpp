/*
 * Builds the HTTPS server's settings from the service's ini values and installs its hooks with the
 * client credential's admission check. It then drives the listener through start, pause, continue
 * and stop. Escuchar is the one path that starts listening: a port failure returns false, while
 * any other failure is kept in sinEscuchar_ under mutex_ and turns on the certificate retry timer,
 * which calls Escuchar again. Four periodic timers are built on the given io_context. The daily
 * restart acts only in the 03:00 local hour; while paused, it is deferred until DoContinue.
 */
#include "core/service/duzaruv_iva_vuvovu.h"

#include <ctime>

#include "core/app/ip_local.h"
#include "core/app/limite_ficheros.h"
#include "core/http/listener.h"
#include "core/service/llamada.h"
#include "core/service/sesiones.h"
#include "core/service/tvivizodovo.h"
#include "core/time/clock.h"
#include "core/time/datetime.h"

namespace vivi {
namespace {

// The No-IP job's period is fixed here rather than read from the ini.
constexpr auto kIntervaloNoIp = std::chrono::minutes(10);

http::ServerSettings AjustesServidor(TFVivizodOvoData& datos,
                                     const TDuzaruvIvaVuvovu::Opciones& opciones) {
    ServiceSettings& ini = datos.IniServicio();
    http::ServerSettings s;
    const int puerto = ini.HttpPort();
    // A port outside 1 to 65535 falls back to the default; for example, 0 or 70000 both give
    // kHttpPortDefecto.
    s.port = puerto > 0 && puerto < 65536 ? static_cast<unsigned short>(puerto)
                                          : ServiceSettings::kHttpPortDefecto;
    const auto cert = datos.CarpetaDatos() / "Cert";
    s.cert_file = cert / "server.crt";
    s.key_file = cert / "server.key";
    s.key_passphrase = [] { return std::string(kPassphraseCertificado); };
    s.threads = opciones.Hilos;
    s.session_timeout = opciones.SessionTimeout;
    s.sweep_interval = opciones.SweepInterval;
    s.stop_timeout = kEsperaLlamadasEnCurso;
    s.max_request_line = opciones.MayorLineaPeticion;
    const int max = ini.IniServicio().ReadInteger("Server", kClaveMaxSesiones, kMaxSesionesDefecto);
    // As with each limit below, a value of zero or less falls back to its default; for example,
    // MaxSesiones=0 gives 1000.
    s.max_sessions = static_cast<std::size_t>(max > 0 ? max : kMaxSesionesDefecto);
    const int porSegundo = ini.IniServicio().ReadInteger("Server", kClaveMaxSesionesPorSegundoIP,
                                                         kMaxSesionesPorSegundoIPDefecto);
    s.max_new_sessions_per_second =
        static_cast<std::size_t>(porSegundo > 0 ? porSegundo : kMaxSesionesPorSegundoIPDefecto);
    const int sinPassword =
        ini.IniServicio().ReadInteger("Server", kClaveMaxSesionesSinPasswordPorMinutoIP,
                                      kMaxSesionesSinPasswordPorMinutoIPDefecto);
    s.max_unproven_sessions_per_minute = static_cast<std::size_t>(
        sinPassword > 0 ? sinPassword : kMaxSesionesSinPasswordPorMinutoIPDefecto);
    // The connection caps depend on the process's file limit and on max_sessions, so max_sessions
    // has to be set before this call.
    const auto topes = LeerTopesConexiones(ini.IniServicio(), LimiteFicheros(), s.max_sessions);
    s.max_connections = topes.total;
    s.max_connections_per_address = topes.porIp;
    const int nuevas = ini.IniServicio().ReadInteger("Server", kClaveMaxConexionesPorSegundoIP,
                                                     kMaxConexionesPorSegundoIPDefecto);
    s.max_new_connections_per_second =
        static_cast<std::size_t>(nuevas > 0 ? nuevas : kMaxConexionesPorSegundoIPDefecto);
    // What it cannot take, the start's check of the file says (RevisarAjustes).
    s.trusted_proxies = http::TrustedProxies::Parse(
        ini.IniServicio().ReadString("Server", kClaveProxiesDeConfianza, ""));
    return s;
}

// localtime_r converts with the machine's time zone, so the restart hour follows local clock time;
// the result is from 0 to 23.
int HoraLocal(clock::TimePoint tp) {
    const std::time_t t = std::chrono::system_clock::to_time_t(tp);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_hour;
}

}  // namespace

TDuzaruvIvaVuvovu::TDuzaruvIvaVuvovu(TFVivizodOvoData& datos, boost::asio::io_context& io)
    : TDuzaruvIvaVuvovu(datos, io, Opciones{}) {}

TDuzaruvIvaVuvovu::TDuzaruvIvaVuvovu(TFVivizodOvoData& datos, boost::asio::io_context& io,
                                     Opciones opciones)
    : datos_(datos),
      servidor_(std::make_unique<http::HttpsServer>(AjustesServidor(datos, opciones))),
      timerNoIp_(io),
      timerAnular_(io),
      timerReiniciar_(io),
      timerCertificado_(io) {
    const auto& ajustes = servidor_->settings();
    datos.Log().EscribirLog(kInfo, TextoTopesConexiones({ajustes.max_connections,
                                                         ajustes.max_connections_per_address}));
    auto credencial = CredencialClientes::Leer(datos.Log(), datos.IniServicio().IniServicio(),
                                               std::move(opciones.MetodosAppPersonal));
    // Each request goes through the credential's admission wrapped around the service's own hooks;
    // the credential is read once, here, so a changed password needs a new process.
    servidor_->SetHooks(ConCredencial(HooksServicio(datos.Log(), datos.IniServicio(),
                                                    EnvolturaLlamadas(datos.Servicios()),
                                                    &datos.Servicios().LimiteLog()),
                                      std::move(credencial)));

    ServiceSettings& ini = datos.IniServicio();
    timerNoIp_.OnTimer = [this] { TimerNoIpTimer(); };
    timerNoIp_.SetInterval(kIntervaloNoIp);
    timerNoIp_.SetEnabled(ini.HabilitarNoIp());

    timerAnular_.OnTimer = [this] { TimerAnularReservasNoPagadasTimer(); };
    if (ini.AnularReservasNoPagadas()) {
        timerAnular_.SetEnabled(true);
        // IntervaloAnularReservas is taken in minutes.
        timerAnular_.SetInterval(std::chrono::minutes(ini.IntervaloAnularReservas()));
    } else {
        timerAnular_.SetEnabled(false);
    }

    timerReiniciar_.OnTimer = [this] { TimerReiniciarServicioTimer(); };
    timerReiniciar_.SetInterval(opciones.IntervaloReinicio);
    timerReiniciar_.SetEnabled(true);

    // Enabled while a start finds no certificate that loads.
    timerCertificado_.OnTimer = [this] { TimerReintentoCertificadoTimer(); };
    // Only the interval is set here; SinEscuchar enables the timer when a start fails.
    timerCertificado_.SetInterval(opciones.ReintentoCertificado);
}

TDuzaruvIvaVuvovu::~TDuzaruvIvaVuvovu() {
    DoStop();
}

void TDuzaruvIvaVuvovu::PublicarTVivizodOvo(http::MethodTable metodos) {
    servidor_->Publish(std::string(kClaseTVivizodOvo), std::move(metodos));
}

std::filesystem::path TDuzaruvIvaVuvovu::CarpetaCertificados() const {
    return datos_.CarpetaDatos() / "Cert";
}

std::string TDuzaruvIvaVuvovu::UrlDS() const {
    return "https://" + IPLocal() + ":" + std::to_string(servidor_->port()) + "/cloud/service/" +
           std::string(kClaseTVivizodOvo) + "/";
}

bool TDuzaruvIvaVuvovu::ServiceStart() {
    datos_.Log().EscribirLog(kInfo, "Iniciando servicio VivizodOvo");
    return Escuchar();
}

void TDuzaruvIvaVuvovu::AnotarInicio() {
    // The flag is set before the writes, so a failure is logged once and not retried at later
    // listens.
    inicioAnotado_ = true;
    try {
        datos_.IniServicio().SetUrlDS(UrlDS());
        datos_.IniServicio().SetStartTime(FromTimePoint(clock::Now()));
    } catch (const std::exception& e) {
        datos_.Log().EscribirLog(kError, std::string("Error iniciando servicio: ") + e.what());
    }
}

std::string TDuzaruvIvaVuvovu::Estado() const {
    // The checks go in order: restarting wins over running, and running wins over paused. Only the
    // last case needs the lock, to read sinEscuchar_.
    if (reiniciando_) return "VivizodOvo se reinicia";
    if (servidor_->running()) return "VivizodOvo en marcha";
    if (pausado_) return "VivizodOvo en pausa";
    std::lock_guard lock(mutex_);
    return "VivizodOvo no escucha: " + sinEscuchar_ + " (lo intenta de nuevo cada minuto)";
}

bool TDuzaruvIvaVuvovu::Escuchar() {
    try {
        const std::string sinCargar = servidor_->Start();
        // Non-empty when new certificate files failed to load but the server still listens with
        // the ones it had.
        if (!sinCargar.empty()) {
            datos_.EscribirError("Error cargando los certificados de " +
                                 CarpetaCertificados().string() +
                                 "; se sigue escuchando con los anteriores: " + sinCargar);
        }
        timerCertificado_.SetEnabled(false);
        bool esperaba = false;
        {
            std::lock_guard lock(mutex_);
            // Records whether an earlier attempt had failed, so a success after waiting is logged
            // once. Clearing the reason makes the next failure count as new.
            esperaba = !sinEscuchar_.empty();
            sinEscuchar_.clear();
        }
        if (esperaba) {
            datos_.Log().EscribirLog(kInfo,
                                     "Certificados cargados: VivizodOvo escucha en el puerto " +
                                         std::to_string(servidor_->port()));
        }
        if (!inicioAnotado_) AnotarInicio();
        return true;
    } catch (const http::ListenError& e) {
        datos_.Log().EscribirLog(kError, std::string("Error iniciando servicio: ") + e.what());
        datos_.EscribirError("El servicio VivizodOvo se detiene: no puede escuchar en el puerto " +
                             std::to_string(e.port()) + ".");
        // The port is held by another program: false tells the caller to end the process.
        return false;
    } catch (const std::exception& e) {
        const std::string mensaje = e.what();
        // The exception's text decides which explanation is kept; a certificate failure points at
        // the Cert folder.
        if (mensaje.find("Could not load certificate") == std::string::npos) {
            SinEscuchar("Error iniciando servicio: " + mensaje);
        } else {
            SinEscuchar("Error cargando los certificados. Asegúrese de que están en " +
                        CarpetaCertificados().string());
        }
        // True because the process stays up without a listener and retries.
        return true;
    }
}

void TDuzaruvIvaVuvovu::SinEscuchar(std::string motivo) {
    // The process waits without a listener and tries again: a retry that fails for the
    // same reason says nothing new.
    bool nuevo = false;
    {
        std::lock_guard lock(mutex_);
        // A retry failing for the same reason changes nothing visible and writes nothing.
        nuevo = motivo != sinEscuchar_;
        sinEscuchar_ = motivo;
    }
    if (nuevo) datos_.EscribirError(motivo);
    if (!timerCertificado_.Enabled()) timerCertificado_.SetEnabled(true);
}

void TDuzaruvIvaVuvovu::TimerReintentoCertificadoTimer() {
    // Skipped while paused, since the continue retries, and when the server already listens.
    if (pausado_ || servidor_->running()) return;
    const std::string antes = Estado();
    const bool puerto = Escuchar();
    // The callback runs on a port failure or when Estado's text changed. A retry that fails with
    // the same certificate reason leaves Estado unchanged and stays silent; one that now listens
    // turns "no escucha: ..." into "en marcha" and reports true.
    if (trasReintento_ && (!puerto || Estado() != antes)) trasReintento_(puerto);
}

void TDuzaruvIvaVuvovu::DoStop() {
    // Turned off first: otherwise a later tick would find the server neither running nor paused
    // and start it again.
    timerCertificado_.SetEnabled(false);
    AvisarCortadas(servidor_->Stop());
}

void TDuzaruvIvaVuvovu::DoPause() {
    // Waits for the running calls (their attachments are back) and keeps the sessions,
    // without their own connections.
    AvisarCortadas(servidor_->Pause());
    pausado_ = true;
    // The continue tries again, and says again why it cannot listen.
    timerCertificado_.SetEnabled(false);
    {
        std::lock_guard lock(mutex_);
        sinEscuchar_.clear();
    }
    // Runs after the server has paused, so no call is still using the connections being released.
    datos_.LiberarConexionesHotel();
}

void TDuzaruvIvaVuvovu::AvisarCortadas(std::size_t cortadas) {
    // Nothing is logged when every running call answered in time.
    if (cortadas == 0) return;
    datos_.Log().EscribirLog(
        kAviso,
        "Parada del servidor: " + std::to_string(cortadas) +
            " llamadas en curso sin respuesta tras " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(kEsperaLlamadasEnCurso).count()) +
            " segundos; se cierran sus conexiones");
}

bool TDuzaruvIvaVuvovu::DoContinue() {
    pausado_ = false;
    // A restart deferred during the pause replaces listening, and the new process listens instead;
    // it returns true without calling Escuchar.
    if (reinicioAplazado_ && reinicio_) {
        reinicioAplazado_ = false;
        ReiniciarServicio();
        return true;
    }
    return Escuchar();
}

void TDuzaruvIvaVuvovu::TimerNoIpTimer() { Trabajo(trabajoNoIp_); }

void TDuzaruvIvaVuvovu::TimerAnularReservasNoPagadasTimer() { Trabajo(trabajoAnularReservas_); }

void TDuzaruvIvaVuvovu::Trabajo(const std::function<void()>& trabajo) {
    if (!trabajo) return;
    trabajo();
    // While paused, whatever the job attached to the hotel database is released after each run.
    if (pausado_) datos_.LiberarConexionesHotel();
}

void TDuzaruvIvaVuvovu::TimerReiniciarServicioTimer() {
    try {
        // Only the 03:00 hour acts. With the default hourly interval, one tick falls in that hour
        // each day.
        if (HoraLocal(clock::Now()) != 3) return;
        if (!pausado_) {
            ReiniciarServicio();
            return;
        }
        // A new process is not paused: it would listen and open the hotel database in the
        // middle of the administrator's work.
        if (!reinicioAplazado_) {
            datos_.Log().EscribirLog(kInfo,
                                     "Reinicio del servicio aplazado: está en pausa; se "
                                     "reinicia al continuar.");
        }
        // Set on each tick in the hour while paused; only the first such tick logs.
        reinicioAplazado_ = true;
    } catch (...) {
        datos_.Log().EscribirLog(kError, "Error en TimerReiniciarServicio.");
    }
}

void TDuzaruvIvaVuvovu::ReiniciarServicio() {
    datos_.Log().EscribirLog(kInfo, "Reiniciando servicio.");
    // Without a reinicio_ callback, the restart is only logged and reiniciando_ stays false.
    if (!reinicio_) return;
    // Set before the callback, so Estado reports the restart while the callback stops the loop.
    reiniciando_ = true;
    reinicio_();
}

}  // namespace vivi
