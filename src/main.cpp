// The program entry: builds the service's modules in their fixed order, runs the main
// thread's event loop until a stop, and starts itself again for the daily restart.

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/metodos_clientes.h"
#include "billing/metodos_facturas.h"
#include "catalog/metodos_catalogo.h"
#include "catalog/metodos_tarifas.h"
#include "channel/jobs/anular_reservas_job.h"
#include "channel/push/actualizar_channel.h"
#include "channel/noip/noip_job.h"
#include "core/app/allocator.h"
#include "core/app/cerrojo_carpeta.h"
#include "core/app/control_senales.h"
#include "core/app/leak_check.h"
#include "core/app/limite_ficheros.h"
#include "core/app/sd_notify.h"
#include "core/app/unidad_systemd.h"
#include "core/db/engine_root.h"
#include "core/db/engine_shutdown.h"
#include "core/db/local_server.h"
#include "core/http/method_table.h"
#include "core/ini/password_guardada.h"
#include "core/paths/vista_paths.h"
#include "core/service/duzaruv_iva_vuvovu.h"
#include "core/service/vivizodovo_data.h"
#include "core/session_data/vivizodovo_session_data.h"
#include "staff/metodos_mobile.h"
#include "staff/seguimiento/metodos_seguimiento.h"
#include "updater/dm_orva_client.h"
#include "updater/factualizar.h"
#include "updater/fyesno_dialog.h"
#include "webres/metodos_disponibilidad.h"
#include "webres/metodos_reservas.h"
#include "webres/metodos_reservas_cliente.h"
#include "webres/records/mayor_guardado.h"

namespace {

constexpr const char* kAyuda =
    "Usage: vivizodovo [--appdata DIR] [--install | --uninstall | --help]\n"
    "       vivizodovo --encode-password PASSWORD\n"
    "  (no option)     run the service in the foreground (as systemd does)\n"
    "  --appdata DIR   common application-data root (default /var/lib, or\n"
    "                  VIVIZODOVO_APPDATA); the data folder is\n"
    "                  DIR/Rizuru Vururudorur/Vestora\n"
    "  --install       write the systemd unit DuzaruvIvaVuvovu.service\n"
    "  --uninstall     remove that unit\n"
    "  --encode-password PASSWORD\n"
    "                  print the stored form of a password, for the keys Password of\n"
    "                  section [No-Ip] and PasswordClientes of section [Server] in\n"
    "                  VivizodOvo.ini\n"
    "  --help          this text\n"
    "Signals: SIGTERM/SIGINT stop, SIGUSR1 pauses the HTTPS server and lets go of the hotel\n"
    "database, SIGUSR2 continues.\n";

struct Argumentos {
    std::string appdata;
    bool ayuda = false;
    bool instalar = false;
    bool desinstalar = false;
    std::optional<std::string> password;
};

std::optional<Argumentos> LeerArgumentos(int argc, char** argv) {
    Argumentos a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            a.ayuda = true;
        } else if (arg == "--install") {
            a.instalar = true;
        } else if (arg == "--uninstall") {
            a.desinstalar = true;
        } else if (arg == "--encode-password" && i + 1 < argc) {
            a.password = argv[++i];
        } else if (arg == "--appdata" && i + 1 < argc) {
            a.appdata = argv[++i];
        } else {
            std::cerr << "Unknown option: " << arg << "\n" << kAyuda;
            return std::nullopt;
        }
    }
    return a;
}

std::filesystem::path ProgramaActual() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

// The methods of the class TVivizodOvo: each subsystem folder publishes its own through
// one function, listed here in the order of the folders.
vivi::http::MethodTable MetodosTVivizodOvo() {
    vivi::http::MethodTable metodos;
    vivi::catalog::RegistrarMetodosCatalogo(metodos);
    vivi::catalog::RegistrarMetodosTarifas(metodos);
    vivi::webres::RegistrarMetodosDisponibilidad(metodos);
    vivi::webres::RegistrarMetodosReservas(metodos);
    vivi::webres::RegistrarMetodosReservasCliente(metodos);
    vivi::billing::RegistrarMetodosClientes(metodos);
    vivi::billing::RegistrarMetodosFacturas(metodos);
    vivi::staff::RegistrarMetodosSeguimiento(metodos);
    vivi::staff::RegistrarMetodosMobile(metodos);
    return metodos;
}

// The staff app's methods: the ones it may call without the booking engine's password.
vivi::NombresMetodos MetodosAppPersonal() {
    vivi::http::MethodTable metodos;
    vivi::staff::RegistrarMetodosMobile(metodos);
    const auto nombres = metodos.Names();
    return {nombres.begin(), nombres.end()};
}

// A wait that the tests of the real program shorten: the environment variable `nombre`, in
// milliseconds, when set to a positive number.
std::optional<std::chrono::milliseconds> EsperaDePrueba(const char* nombre) {
    const char* texto = std::getenv(nombre);
    if (texto == nullptr) return std::nullopt;
    const std::string_view v(texto);
    int ms = 0;
    const auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
    if (ec != std::errc() || fin != v.data() + v.size() || ms <= 0) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

// The waits between the tries of a channel-manager push that found it out of reach
// (VIVIZODOVO_ESPERA_ENVIOS_MS: the first; the longest is twenty times as long, as 10
// minutes is of 30 s).
vivi::ColaEnvios::Esperas EsperasEnvios() {
    vivi::ColaEnvios::Esperas esperas;
    if (const auto primera = EsperaDePrueba("VIVIZODOVO_ESPERA_ENVIOS_MS")) {
        esperas.primera = *primera;
        esperas.maxima = 20 * esperas.primera;
    }
    return esperas;
}

// How often a start without a certificate that loads tries again
// (VIVIZODOVO_REINTENTO_CERTIFICADO_MS).
std::chrono::milliseconds ReintentoCertificado() {
    return EsperaDePrueba("VIVIZODOVO_REINTENTO_CERTIFICADO_MS")
        .value_or(vivi::TDuzaruvIvaVuvovu::Opciones{}.ReintentoCertificado);
}

// How often the daily restart's timer looks at the clock (VIVIZODOVO_INTERVALO_REINICIO_MS).
std::chrono::milliseconds IntervaloReinicio() {
    return EsperaDePrueba("VIVIZODOVO_INTERVALO_REINICIO_MS")
        .value_or(vivi::TDuzaruvIvaVuvovu::Opciones{}.IntervaloReinicio);
}

// Runs the service until a stop. Returns the exit status; sets `reiniciar` when the daily
// restart ended the loop.
int EjecutarServicio(const std::filesystem::path& carpetaDatos, bool& reiniciar) {
    // The connection cap's default is read from it.
    const std::size_t limiteFicheros = vivi::ElevarLimiteFicheros();
    // The embedded engine runs from a Firebird root of the service's own (SuperClassic),
    // set before the first call into the client library.
    vivi::db::PrepareEngineRoot(std::filesystem::path(vivi::GetVistaPaths().GetCommonAppDataPath()) /
                                "vivizodovo" / "firebird");

    // 1. The main data module.
    vivi::TFVivizodOvoData datos({.CarpetaDatos = carpetaDatos,
                                  .RutaAplicacion = ProgramaActual().parent_path(),
                                  .EsperasEnvios = EsperasEnvios()});
    datos.Log().EscribirLog(vivi::kInfo,
                            "Límite de ficheros abiertos: " + std::to_string(limiteFicheros));

    // 2. The service object.
    boost::asio::io_context io;
    vivi::TDuzaruvIvaVuvovu servicio(
        datos, io,
        {.MetodosAppPersonal = MetodosAppPersonal(),
         .ReintentoCertificado = ReintentoCertificado(),
         .IntervaloReinicio = IntervaloReinicio(),
         .MayorLineaPeticion = vivi::webres::kMayorLineaGuardarReserva});
    servicio.PublicarTVivizodOvo(MetodosTVivizodOvo());

    // Jobs of the two job timers.
    vivi::channel::NoIpJob noIp(datos.Log(), datos.IniServicio());
    servicio.SetTrabajoNoIp([&noIp] { noIp.ActualizarNoIp(); });
    vivi::channel::AnularReservasNoPagadasJob anularReservas(datos.Servicios());
    servicio.SetTrabajoAnularReservas([&anularReservas] { anularReservas.OnTimer(); });

    // 3. The updater's window, its dialog and the cloud-service client: only constructed;
    //    nothing in the service sets the window's inputs or opens either form.
    vivi::TdmORVAClient dmORVAClient(ProgramaActual().parent_path());
    vivi::TFActualizar fActualizar(&dmORVAClient, ProgramaActual().parent_path());
    vivi::TFYesNoDialog fYesNoDialog;

    // 4. The start-up instance of the per-call data module: it opens the product's system
    //    database once and serves nothing further, so it goes at once with its attachment.
    { vivi::TVivizodOvoSessionData datosArranque(datos.Log()); }

    if (datos.TerminacionSolicitada()) {
        datos.EscribirError("El servicio VivizodOvo se detiene: la base de datos seleccionada "
                            "no se puede usar.");
        return 1;
    }

    servicio.SetReinicio([&] {
        reiniciar = true;
        io.stop();
    });
    // A port another program took during a pause, or before a retry of the certificate,
    // ends the process as at the start.
    int estado = 0;
    const auto trasEscuchar = [&](bool escucha) {
        if (escucha) {
            vivi::NotificarSystemd("STATUS=" + servicio.Estado());
            return;
        }
        estado = 1;
        io.stop();
    };
    servicio.SetTrasReintento(trasEscuchar);
    vivi::ControlSenales control(io, {.Detener = [&] { io.stop(); },
                                      .Pausar =
                                          [&] {
                                              servicio.DoPause();
                                              vivi::NotificarSystemd("STATUS=" +
                                                                     servicio.Estado());
                                          },
                                      .Continuar = [&] { trasEscuchar(servicio.DoContinue()); }});

    // Pushes a stop, the daily restart or a crash left unsent go before any new save's.
    vivi::channel::ReanudarEnvios(datos.Servicios());
    // Without its port the process ends (already logged): systemd starts it again later,
    // while one that lived on would hold the folder from any start that could serve it.
    if (!servicio.ServiceStart()) return 1;
    // Ready without a listener too (it waits for its certificate), but its status says so.
    vivi::NotificarSystemd("READY=1\nSTATUS=" + servicio.Estado());
    io.run();
    // The daily restart goes on in this process, whose new image says READY=1 again.
    vivi::NotificarSystemd(reiniciar ? vivi::EstadoReiniciando() + "\nSTATUS=" + servicio.Estado()
                                     : "STOPPING=1");
    servicio.DoStop();
    datos.Log().EscribirLog(vivi::kInfo, "Servicio VivizodOvo detenido");
    return estado;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: a write to a reader or peer that has gone (a pipe, the journal, a
    // client) is an error of that write, never the end of the service.
    std::signal(SIGPIPE, SIG_IGN);
    const auto args = LeerArgumentos(argc, argv);
    if (!args) return 2;
    if (args->ayuda) {
        std::cout << kAyuda;
        return 0;
    }
    if (args->password) {
        std::cout << vivi::CodificarPassword(*args->password) << "\n";
        return 0;
    }
    if (!args->appdata.empty()) vivi::SetCommonAppDataOverride(args->appdata);
    try {
        if (args->instalar) {
            const auto ruta =
                vivi::InstalarUnidad(vivi::kCarpetaUnidades, ProgramaActual());
            std::cout << "Written " << ruta << "; run: systemctl daemon-reload && systemctl "
                      << "enable --now " << vivi::kNombreServicio << "\n";
            return 0;
        }
        if (args->desinstalar) {
            vivi::DesinstalarUnidad(vivi::kCarpetaUnidades);
            std::cout << "Removed; run: systemctl daemon-reload\n";
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }

    // Held to the end of the process, and across the daily restart's exec.
    const std::filesystem::path carpetaDatos = vivi::DataFolder();
    auto cerrojo = vivi::TomarCarpetaDatos(carpetaDatos);
    if (!cerrojo) return 1;

    vivi::FixAllocatorThresholds();
    bool reiniciar = false;
    int estado = 0;
    try {
        estado = EjecutarServicio(carpetaDatos, reiniciar);
    } catch (const vivi::ArranqueFallido&) {
        estado = 1;  // already logged at level 2
    } catch (const std::exception& e) {
        std::cerr << "Error arrancando el servicio: " << e.what() << std::endl;
        estado = 1;
    }
    // Every attachment is closed by now; the engine stops before the process ends or
    // replaces itself.
    vivi::db::ShutdownEngine();
    if (estado != 0 || !reiniciar) {
        vivi::RunLeakCheckNow();
        return estado;
    }
    // A new process image: settings and logs are opened afresh; the folder stays ours.
    cerrojo->Reemplazar(argv);
    std::cerr << "No se puede reiniciar el servicio: " << std::strerror(errno) << std::endl;
    return 1;
}
