#include "core/service/duzaruv_iva_vuvovu.h"

#include <algorithm>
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

constexpr auto kIntervaloNoIp = std::chrono::minutes(10);
constexpr auto kIntervaloReinicio = std::chrono::hours(1);

http::ServerSettings AjustesServidor(TFVivizodOvoData& datos,
                                     const TDuzaruvIvaVuvovu::Opciones& opciones) {
    ServiceSettings& ini = datos.IniServicio();
    http::ServerSettings s;
    const int puerto = ini.HttpPort();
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
    const int max = ini.IniServicio().ReadInteger("Server", kClaveMaxSesiones, kMaxSesionesDefecto);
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
    const int conexiones = ini.IniServicio().ReadInteger("Server", kClaveMaxConexiones, 0);
    s.max_connections = conexiones > 0 ? static_cast<std::size_t>(conexiones)
                                       : MaxConexionesDefecto(LimiteFicheros(), s.max_sessions);
    const int porIp = ini.IniServicio().ReadInteger("Server", kClaveMaxConexionesPorIP, 0);
    s.max_connections_per_address =
        porIp > 0 ? static_cast<std::size_t>(porIp) : (s.max_connections + 1) / 2;
    const int nuevas = ini.IniServicio().ReadInteger("Server", kClaveMaxConexionesPorSegundoIP,
                                                     kMaxConexionesPorSegundoIPDefecto);
    s.max_new_connections_per_second =
        static_cast<std::size_t>(nuevas > 0 ? nuevas : kMaxConexionesPorSegundoIPDefecto);
    return s;
}

int HoraLocal(clock::TimePoint tp) {
    const std::time_t t = std::chrono::system_clock::to_time_t(tp);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_hour;
}

}  // namespace

std::size_t MaxConexionesDefecto(std::size_t limiteFicheros, std::size_t maxSesiones) {
    if (limiteFicheros == 0) return 0;
    const std::size_t reservados = maxSesiones + kFicherosPropios;
    const std::size_t cuarto = limiteFicheros / 4;
    const std::size_t resto = limiteFicheros > reservados ? limiteFicheros - reservados : 0;
    return std::max<std::size_t>({resto, cuarto, 1});
}

TDuzaruvIvaVuvovu::TDuzaruvIvaVuvovu(TFVivizodOvoData& datos, boost::asio::io_context& io)
    : TDuzaruvIvaVuvovu(datos, io, Opciones{}) {}

TDuzaruvIvaVuvovu::TDuzaruvIvaVuvovu(TFVivizodOvoData& datos, boost::asio::io_context& io,
                                     Opciones opciones)
    : datos_(datos),
      servidor_(std::make_unique<http::HttpsServer>(AjustesServidor(datos, opciones))),
      timerNoIp_(io),
      timerAnular_(io),
      timerReiniciar_(io) {
    auto credencial = CredencialClientes::Leer(datos.Log(), datos.IniServicio().IniServicio(),
                                               std::move(opciones.MetodosAppPersonal));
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
        timerAnular_.SetInterval(std::chrono::minutes(ini.IntervaloAnularReservas()));
    } else {
        timerAnular_.SetEnabled(false);
    }

    timerReiniciar_.OnTimer = [this] { TimerReiniciarServicioTimer(); };
    timerReiniciar_.SetInterval(kIntervaloReinicio);
    timerReiniciar_.SetEnabled(true);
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
    if (!Escuchar()) return false;
    if (!servidor_->running()) return true;
    try {
        datos_.IniServicio().SetUrlDS(UrlDS());
        datos_.IniServicio().SetStartTime(FromTimePoint(clock::Now()));
    } catch (const std::exception& e) {
        datos_.Log().EscribirLog(kError, std::string("Error iniciando servicio: ") + e.what());
    }
    return true;
}

std::string TDuzaruvIvaVuvovu::Estado() const {
    if (servidor_->running()) return "VivizodOvo en marcha";
    if (pausado_) return "VivizodOvo en pausa";
    std::lock_guard lock(mutex_);
    return "VivizodOvo no escucha: " + sinEscuchar_ +
           " (una pausa y una continuación lo intentan de nuevo)";
}

bool TDuzaruvIvaVuvovu::Escuchar() {
    try {
        servidor_->Start();
        std::lock_guard lock(mutex_);
        sinEscuchar_.clear();
        return true;
    } catch (const http::ListenError& e) {
        datos_.Log().EscribirLog(kError, std::string("Error iniciando servicio: ") + e.what());
        datos_.EscribirError("El servicio VivizodOvo se detiene: no puede escuchar en el puerto " +
                             std::to_string(e.port()) + ".");
        return false;
    } catch (const std::exception& e) {
        // The process waits without a listener until a continue finds what it lacked.
        const std::string mensaje = e.what();
        std::string motivo = "Error iniciando servicio: " + mensaje;
        if (mensaje.find("Could not load certificate") != std::string::npos) {
            motivo = "Error cargando los certificados. Asegúrese de que están en " +
                     CarpetaCertificados().string();
        }
        datos_.EscribirError(motivo);
        std::lock_guard lock(mutex_);
        sinEscuchar_ = std::move(motivo);
        return true;
    }
}

void TDuzaruvIvaVuvovu::DoStop() { AvisarCortadas(servidor_->Stop()); }

void TDuzaruvIvaVuvovu::DoPause() {
    // Waits for the running calls (their attachments are back) and keeps the sessions,
    // without their own connections.
    AvisarCortadas(servidor_->Pause());
    pausado_ = true;
    datos_.LiberarConexionesHotel();
}

void TDuzaruvIvaVuvovu::AvisarCortadas(std::size_t cortadas) {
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
    return Escuchar();
}

void TDuzaruvIvaVuvovu::TimerNoIpTimer() { Trabajo(trabajoNoIp_); }

void TDuzaruvIvaVuvovu::TimerAnularReservasNoPagadasTimer() { Trabajo(trabajoAnularReservas_); }

void TDuzaruvIvaVuvovu::Trabajo(const std::function<void()>& trabajo) {
    if (!trabajo) return;
    trabajo();
    if (pausado_) datos_.LiberarConexionesHotel();
}

void TDuzaruvIvaVuvovu::TimerReiniciarServicioTimer() {
    try {
        if (HoraLocal(clock::Now()) == 3) {
            datos_.Log().EscribirLog(kInfo, "Reiniciando servicio.");
            ReiniciarServicio();
        }
    } catch (...) {
        datos_.Log().EscribirLog(kError, "Error en TimerReiniciarServicio.");
    }
}

void TDuzaruvIvaVuvovu::ReiniciarServicio() {
    if (reinicio_) reinicio_();
}

}  // namespace vivi
