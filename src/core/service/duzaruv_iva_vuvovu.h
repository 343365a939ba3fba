#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/app/timer_periodico.h"
#include "core/http/method_table.h"
#include "core/http/server.h"
#include "core/service/credencial_clientes.h"
#include "core/service/topes_conexiones.h"
#include "core/service/vivizodovo_data.h"

namespace vivi {

// The certificate's pass phrase of the HTTPS listener.
inline constexpr std::string_view kPassphraseCertificado = "vorpel";

// At a stop, a pause or the daily restart, how long the calls already running have to
// answer. A save takes well under a second even when it queues for the booking lock; the
// limit is for a client that does not read its reply, and stays well below the time
// systemd gives a stop before it kills the process (90 s).
inline constexpr std::chrono::seconds kEsperaLlamadasEnCurso{30};

// The service host: the HTTPS application server with its certificate files and the
// three timers of the main thread. Settings are read once, at construction.
class TDuzaruvIvaVuvovu {
  public:
    struct Opciones {
        std::size_t Hilos = 8;
        std::chrono::milliseconds SessionTimeout = std::chrono::minutes(40);
        std::chrono::milliseconds SweepInterval = std::chrono::seconds(30);
        // The methods the staff app may call without the client password.
        NombresMetodos MetodosAppPersonal = {};
        // A start without a certificate that loads tries again this often.
        std::chrono::milliseconds ReintentoCertificado = std::chrono::minutes(1);
        // How often the daily restart's timer looks at the clock.
        std::chrono::milliseconds IntervaloReinicio = std::chrono::hours(1);
        // The longest request line the server takes: the largest save sent in its path.
        std::size_t MayorLineaPeticion = http::ServerSettings{}.max_request_line;
    };

    // Reads HttpPort, HabilitarNoIp, AnularReservasNoPagadas, IntervaloAnularReservas and
    // [Server] MaxSesiones, MaxSesionesPorSegundoIP, MaxSesionesSinPasswordPorMinutoIP,
    // MaxConexiones, MaxConexionesPorIP, MaxConexionesPorSegundoIP, ProxiesDeConfianza and
    // PasswordClientes through the main data module's settings.
    TDuzaruvIvaVuvovu(TFVivizodOvoData& datos, boost::asio::io_context& io);
    TDuzaruvIvaVuvovu(TFVivizodOvoData& datos, boost::asio::io_context& io, Opciones opciones);
    ~TDuzaruvIvaVuvovu();

    // Publishes the methods of the class "TVivizodOvo" (before ServiceStart).
    void PublicarTVivizodOvo(http::MethodTable metodos);

    // Starts the server and records URL DS and StartTime. Never throws: a failure is
    // logged. Returns false when the port cannot be listened on (another program holds
    // it): the process must then end with a non-zero status, since one that lived on
    // without a listener would keep the data folder from a start that could serve it.
    // A certificate that does not load leaves the process running without a listener
    // (written to the log and the console); it tries again every ReintentoCertificado, and
    // a pause and a continue try again too.
    bool ServiceStart();
    // Stops the server: the calls already running answer first (see HttpsServer::Stop),
    // within kEsperaLlamadasEnCurso; the calls cut past it are logged.
    void DoStop();
    // Stops the server as DoStop does but keeps the sessions, and lets go of every
    // attachment to the hotel database, the sessions' own included; until the service
    // continues, the timers' jobs let go of theirs as each run ends, so an administrator
    // can change the tables meanwhile.
    void DoPause();
    // Starts the server again; false, as ServiceStart, when the port cannot be listened on
    // (another program took it during the pause). Certificate files that do not load (a
    // renewal half written, a key with another pass phrase) leave the certificate it had in
    // use, and the log and the console say why. A daily restart that fell due during the
    // pause is made instead: the new process listens.
    bool DoContinue();
    // What the service is doing, for systemd's status: listening, paused, restarting, or
    // without a listener and why.
    std::string Estado() const;

    // The timers' entry points (public so that a test can fire them).
    void TimerNoIpTimer();
    void TimerAnularReservasNoPagadasTimer();
    // In the 03:00 hour, the daily restart; while paused, it waits for the continue.
    void TimerReiniciarServicioTimer();
    // The retry of a start that found no certificate that loads.
    void TimerReintentoCertificadoTimer();

    // The jobs of the two job timers; without one, its timer's tick does nothing.
    void SetTrabajoNoIp(std::function<void()> trabajo) { trabajoNoIp_ = std::move(trabajo); }
    void SetTrabajoAnularReservas(std::function<void()> trabajo) {
        trabajoAnularReservas_ = std::move(trabajo);
    }
    // What the daily restart does (the program entry stops the loop and starts itself
    // again).
    void SetReinicio(std::function<void()> reinicio) { reinicio_ = std::move(reinicio); }
    // Told when a retry of the certificate changed what the service does: true, it listens
    // now (Estado changed); false, the port cannot be listened on, as DoContinue says.
    void SetTrasReintento(std::function<void(bool escucha)> tras) {
        trasReintento_ = std::move(tras);
    }

    const TimerPeriodico& TimerNoIp() const { return timerNoIp_; }
    const TimerPeriodico& TimerAnularReservasNoPagadas() const { return timerAnular_; }
    const TimerPeriodico& TimerReiniciarServicio() const { return timerReiniciar_; }
    const TimerPeriodico& TimerReintentoCertificado() const { return timerCertificado_; }

    http::HttpsServer& Servidor() { return *servidor_; }
    std::filesystem::path CarpetaCertificados() const;
    std::string UrlDS() const;

  private:
    // Starts the server; false when the port cannot be listened on (logged, with the
    // service's stop). Any other failure (the certificate) is written to the log and the
    // console once per reason and kept for Estado, and the process goes on without a
    // listener, trying again on timerCertificado_.
    bool Escuchar();
    void SinEscuchar(std::string motivo);
    // URL DS and StartTime, at the first start that listens.
    void AnotarInicio();
    void ReiniciarServicio();
    void AvisarCortadas(std::size_t cortadas);
    // A timer's job, followed while paused by letting go of what it attached.
    void Trabajo(const std::function<void()>& trabajo);

    TFVivizodOvoData& datos_;
    std::unique_ptr<http::HttpsServer> servidor_;
    TimerPeriodico timerNoIp_;
    TimerPeriodico timerAnular_;
    TimerPeriodico timerReiniciar_;
    TimerPeriodico timerCertificado_;
    std::function<void()> trabajoNoIp_;
    std::function<void()> trabajoAnularReservas_;
    std::function<void()> reinicio_;
    std::function<void(bool)> trasReintento_;
    bool inicioAnotado_ = false;  // on the main thread
    bool reinicioAplazado_ = false;  // on the main thread
    std::atomic<bool> pausado_{false};
    std::atomic<bool> reiniciando_{false};
    mutable std::mutex mutex_;  // guards sinEscuchar_
    std::string sinEscuchar_;   // why the last start, continue or retry left no listener
};

// [Server] MaxSesiones of VivizodOvo.ini: live sessions at most (default 1000).
inline constexpr std::string_view kClaveMaxSesiones = "MaxSesiones";
inline constexpr int kMaxSesionesDefecto = 1000;

// [Server] MaxSesionesPorSegundoIP of VivizodOvo.ini: new sessions that one client address
// may open per second. A booking engine that opens one per call opens thousands a second,
// and the service itself opens about 16,000 a second on an 8-core machine: the default stays
// far above both, so it never refuses a client's own traffic, only a flood from one address.
inline constexpr std::string_view kClaveMaxSesionesPorSegundoIP = "MaxSesionesPorSegundoIP";
inline constexpr int kMaxSesionesPorSegundoIPDefecto = 50000;

// [Server] MaxSesionesSinPasswordPorMinutoIP of VivizodOvo.ini: with a client password,
// new sessions opened without it (the staff app before its login) that one client address
// may open per minute. A device opens one to log in and keeps it; a flood gets 429 beyond.
// Without a client password it does not apply: every session is opened without it then.
inline constexpr std::string_view kClaveMaxSesionesSinPasswordPorMinutoIP =
    "MaxSesionesSinPasswordPorMinutoIP";
inline constexpr int kMaxSesionesSinPasswordPorMinutoIPDefecto = 60;

// [Server] MaxConexionesPorSegundoIP of VivizodOvo.ini: new HTTPS connections that one
// client address may open per second on average, with bursts of ten seconds' worth; one
// more is closed before its TLS handshake, whose processor time it would take from the
// other clients.
inline constexpr std::string_view kClaveMaxConexionesPorSegundoIP = "MaxConexionesPorSegundoIP";
inline constexpr int kMaxConexionesPorSegundoIPDefecto = 500;

// [Server] ProxiesDeConfianza of VivizodOvo.ini: the hotel's own proxies and balancers
// (addresses and networks, comma-separated; none by default). From them alone the client's
// address is taken from X-Forwarded-For or a PROXY protocol header, so that every rule per
// client address counts each client behind them as itself.
inline constexpr std::string_view kClaveProxiesDeConfianza = "ProxiesDeConfianza";
}  // namespace vivi
