/*
 * Runs an update check and download for a host application without a screen of its own.
 * FormActivate picks a variant. Buscar probes the service and connects, Comprobar reads the
 * program record and the latest update through the connection's proxy, and OfrecerDescarga asks
 * the user, downloads through Descargar and logs the download. The download client's progress
 * events drive the progress row, and each step calls the host's ProcesarMensajes hook so that
 * cancel can be pressed. actual_ points into the program record that Comprobar owns and is cleared
 * with it.
 */
#include "updater/factualizar.h"

#include <cmath>
#include <cstdio>

#include "core/config/comma_text.h"
#include "core/version/app_color.h"
#include "updater/descarga.h"

namespace vivi {
namespace {

constexpr std::string_view kAplicacionPlana = "KAPE";

// Clears the busy flag however the check ends.
struct Ocupacion {
    bool& flag;
    ~Ocupacion() { flag = false; }
};

}  // namespace

std::string TextoVelocidad(std::int64_t bytes, std::int64_t segundos) {
    // Example: 3000000 bytes in 2 s give 1500000 bytes/s, which is above 1048576, so 1,43 MB/s;
    // exactly 1048576 bytes/s stays in KB/s as 1024,00.
    const std::int64_t ritmo = bytes / segundos;
    double valor = static_cast<double>(ritmo);
    const char* unidad = " bytes/s";
    if (ritmo > 1048576) {
        valor /= 1048576;
        unidad = " MB/s";
    } else if (ritmo >= 1024) {
        // A rate of exactly 1024 bytes/s is shown as 1,00 KB/s.
        valor /= 1024;
        unidad = " KB/s";
    }
    char numero[64];
    std::snprintf(numero, sizeof numero, "%.2f", valor);
    std::string texto = numero;
    // The decimal comma replaces the point that %.2f prints under the default C locale.
    for (char& ch : texto) {
        if (ch == '.') ch = ',';
    }
    return texto + " " + unidad;
}

TFActualizar::TFActualizar(TdmORVAClient* dmORVAClient, std::filesystem::path carpetaPrograma,
                           TVistaPaths* paths)
    : dm_(dmORVAClient), carpetaPrograma_(std::move(carpetaPrograma)), paths_(paths) {
    IdHTTPDownload.OnWorkBegin = [this](TWorkMode m, std::int64_t n) {
        IdHTTPDownloadWorkBegin(m, n);
    };
    IdHTTPDownload.OnWork = [this](TWorkMode m, std::int64_t n) { IdHTTPDownloadWork(m, n); };
    IdHTTPDownload.OnWorkEnd = [this](TWorkMode m) { IdHTTPDownloadWorkEnd(m); };
}

TFActualizar::~TFActualizar() = default;

TdmORVAClient& TFActualizar::Modulo() {
    if (!dm_) {
        // A module made here belongs to the window and lives as long as it does; a module given by
        // the host is never deleted.
        dmPropio_ = std::make_unique<TdmORVAClient>(carpetaPrograma_);
        dm_ = dmPropio_.get();
    }
    return *dm_;
}

TORVAClient& TFActualizar::Proxy() {
    TORVAClient* proxy = Modulo().Cliente();
    // Thrown as TDBXError so that Buscar's handler reports it as a status line, like any other
    // connection error.
    if (!proxy) throw TDBXError(0, "Connection is closed");
    return *proxy;
}

void TFActualizar::Procesar() {
    if (ProcesarMensajes) ProcesarMensajes();
}

void TFActualizar::PedirCierre(int resultado) {
    // The host reads ModalResult once CierrePendiente is set, then calls CierreAtendido. The
    // result is 1 after a download and 2 when the user declines in the client variants.
    modalResult_ = resultado;
    cierrePendiente_ = true;
}

void TFActualizar::FormActivate() {
    // Activation can arrive again while a check runs and the host processes messages; it is
    // ignored then.
    if (ocupado_) return;
    // SegundaAplicacion only selects the variant; the check itself uses Aplicacion.
    if (Cliente && SegundaAplicacion) {
        BuscarActualizacionesPorCodigo();
    } else if (Cliente) {
        BuscarActualizacionesCliente();
    } else {
        BuscarActualizaciones();
    }
}

void TFActualizar::FormShow() { pnTituloColor = GetAppColor(); }

void TFActualizar::cbCheckOnStartClick() {
    if (Aplicacion && Ajustes) {
        // The key is the application's code in section General, and the value is "1" or "0".
        Ajustes->WriteString("General", Aplicacion->Codigo, cbCheckOnStart ? "1" : "0");
    }
}

void TFActualizar::acCancelarUpdate() { acCancelarEnabled_ = IdHTTPDownload.Connected(); }

void TFActualizar::acCancelarExecute() {
    if (actual_) CancelarDescarga(*actual_);
}

void TFActualizar::MostrarEstado(const std::string& texto, std::int16_t tipo) {
    // Kind -1 continues the previous line, with no icon and no time. Kind 5 starts a download: a
    // blank line follows for the progress row and lvStatusTag_ holds its index, e.g. 4 when three
    // lines came before.
    const bool continuacion = tipo == -1;
    lvStatus_.push_back({continuacion ? -1 : tipo,
                         continuacion ? "" : FormatDateTime("hh:nn:ss", Now()), texto});
    if (tipo == 5) {
        lvStatus_.push_back({-1, "", ""});
        lvStatusTag_ = static_cast<int>(lvStatus_.size()) - 1;
        filaProgreso_.emplace();
    }
    Procesar();
}

void TFActualizar::IdHTTPDownloadWorkBegin(TWorkMode modo, std::int64_t total) {
    if (filaProgreso_) {
        filaProgreso_->Posicion = 0;
        filaProgreso_->Paso = 1;
        filaProgreso_->Maximo = total;
    }
    if (modo == TWorkMode::wmRead) {
        inicioDescarga_ = Now();
        Procesar();
    }
}

void TFActualizar::IdHTTPDownloadWork(TWorkMode modo, std::int64_t bytes) {
    acCancelarUpdate();
    if (modo == TWorkMode::wmRead && filaProgreso_) {
        filaProgreso_->Posicion = bytes;
        // The speed appears only after the first whole second, which keeps TextoVelocidad's
        // divisor above zero; e.g. 2.6 s counts as 2 s.
        const long long ms = std::llround((Now() - inicioDescarga_) * 86400000.0);
        const std::int64_t segundos = ms / 1000;
        if (segundos > 0) {
            filaProgreso_->Velocidad = TextoVelocidad(bytes, segundos);
            filaProgreso_->VelocidadVisible = true;
        }
    }
    Procesar();
}

void TFActualizar::IdHTTPDownloadWorkEnd(TWorkMode) {
    // The placeholder line is removed only while its stored index still lies inside the list.
    if (filaProgreso_ && lvStatusTag_ >= 0 &&
        lvStatusTag_ < static_cast<int>(lvStatus_.size())) {
        lvStatus_.erase(lvStatus_.begin() + lvStatusTag_);
    }
    filaProgreso_.reset();
    lvStatusTag_ = -1;
    acCancelarUpdate();
    Procesar();
}

int TFActualizar::PreguntarDescarga(TActualizacion& actualizacion, const std::string& pregunta,
                                    const std::string& caption) {
    TFYesNoDialog dialogo;
    dialogo.OnMostrar = OnPregunta;
    return dialogo.MostrarPregunta(actualizacion, pregunta, caption);
}

void TFActualizar::BuscarActualizaciones() { Buscar(Variante::Normal); }
void TFActualizar::BuscarActualizacionesCliente() { Buscar(Variante::Cliente); }
void TFActualizar::BuscarActualizacionesPorCodigo() { Buscar(Variante::PorCodigo); }

void TFActualizar::Buscar(Variante v) {
    lvStatus_.clear();
    lvStatusTag_ = -1;
    filaProgreso_.reset();
    if (v != Variante::Normal && Cliente) {
        MostrarEstado("Buscando actualizaciones para el cliente " + std::to_string(Cliente->Numero) +
                          " ...",
                      0);
    }
    MostrarEstado("Comprobando conexión a Internet ...", 0);
    TdmORVAClient& dm = Modulo();
    if (!dm.ComprobarServicio()) {
        MostrarEstado("¡No se puede conectar con el servicio de actualizaciones O.R.V.A.!", 1);
        return;
    }
    MostrarEstado("Conectando con el servicio web O.R.V.A. Cloud ...", 0);
    // This variant lets a failure to connect reach the host as an error.
    if (v == Variante::PorCodigo) dm.Conectar();
    try {
        dm.Conectar();
        if (!Aplicacion) return;
        // The plain variant checks only the application whose code is kAplicacionPlana; the client
        // variants check any code.
        if (v == Variante::Normal && Aplicacion->Codigo != kAplicacionPlana) return;
        // The guard is made before the flag is set, so its destructor clears ocupado_ however
        // Comprobar ends, including by an exception.
        Ocupacion ocupacion{ocupado_};
        ocupado_ = true;
        Comprobar(v, *Aplicacion);
    } catch (const TDBXError& e) {
        MostrarEstado(e.what(), 1);
    }
}

void TFActualizar::Limpiar(std::unique_ptr<TPrograma>& programa, bool escribirHora) {
    // actual_ and the application's Version.Programa point into programa, so they are cleared
    // before it is freed.
    actual_ = nullptr;
    if (Aplicacion) Aplicacion->Version.Programa = nullptr;
    programa.reset();
    if (escribirHora && Aplicacion && Ajustes) {
        Ajustes->WriteDateTime(Aplicacion->Codigo, "Lastcheck", Now());
    }
}

void TFActualizar::Comprobar(Variante v, TAplicacionORVA& app) {
    auto programa = std::make_unique<TPrograma>();
    programa->Aplicacion = app.Codigo;
    app.Version.Programa = programa.get();
    bool programaCargado = false;
    try {
        TORVAClient& cliente = Proxy();
        const auto datos = CommaTextSplit(cliente.GetDatosAPP(app.Codigo));
        // An empty answer leaves the program record empty, yet it still counts as read for the
        // Lastcheck written on failure.
        if (!datos.empty()) programa->CargarPrograma(datos);
        programaCargado = true;

        MostrarEstado("Buscando actualizaciones disponibles para " + programa->nombre + " ...", 0);
        const std::string respuesta =
            v == Variante::Cliente ? cliente.GetActualizaciones2(app.Codigo, Cliente->Numero)
                                   : cliente.GetActualizaciones(app.Codigo);
        const auto items = CommaTextSplit(respuesta);
        // Only one update is built from the answer, and it becomes actual_.
        if (!items.empty()) {
            programa->Actualizaciones.push_back(std::make_unique<TActualizacion>());
            TActualizacion& nueva = *programa->Actualizaciones.back();
            nueva.Programa = programa.get();
            CargarActualizacion(nueva, items);
        }
        if (programa->Actualizaciones.empty()) {
            MostrarEstado("No hay actualizaciones disponibles", 0);
        } else {
            actual_ = programa->Actualizaciones.front().get();
            actual_->IdHTTP = &IdHTTPDownload;
            actual_->OnEstado = [this](const std::string& t, std::int16_t k) { MostrarEstado(t, k); };
            const TVersion disponible(actual_->Major, actual_->Minor, actual_->Release,
                                      actual_->Build);
            const TVersion instalada = app.Version;
            // The application's version takes the server's value whether or not it is newer; an
            // equal or older version counts as up to date.
            app.Version = disponible;
            if (!(disponible > instalada)) {
                MostrarEstado("La aplicación está al día:", 0);
                MostrarEstado("No hay actualizaciones más recientes", -1);
            } else {
                OfrecerDescarga(v, *programa, disponible);
            }
        }
    } catch (...) {
        // A failure after the program record was read still counts as a check made.
        try {
            // A failure in Limpiar is swallowed so that the original exception is the one
            // rethrown.
            Limpiar(programa, programaCargado);
        } catch (...) {
        }
        throw;
    }
    Limpiar(programa, true);
}

void TFActualizar::OfrecerDescarga(Variante v, const TPrograma& programa,
                                   const TVersion& disponible) {
    const std::string version = programa.nombre + " " + disponible.ToString();
    MostrarEstado("Última versión disponible:", 4);
    MostrarEstado(version, -1);
    const std::string pregunta =
        "Se ha encontrado una nueva versión de la aplicación disponible para instalar.\n\n"
        "Última versión disponible: " +
        version + "\n\n¿Desea descargar la actualización?";
    const bool si =
        Silencioso || PreguntarDescarga(*actual_, pregunta, Caption) == TFYesNoDialog::mrYes;
    if (!si) {
        // Declining closes the window only in the client variants; the plain variant leaves it
        // open.
        if (v != Variante::Normal) PedirCierre(2);
        return;
    }
    MostrarEstado("Descargando actualización: " + actual_->URLInstalador, 5);
    TVistaPaths& paths = paths_ ? *paths_ : GetVistaPaths();
    // A failed or cancelled download returns with no log entry and no close request.
    if (!Descargar(*actual_, RutaDescarga, paths)) return;
    // Proxy throws TDBXError if the connection has closed by now, and Buscar then shows it.
    Proxy().InsertLOG(DatoLog1, DatoLog2, "sendUpdate::" + actual_->URLInstalador, 0);
    PedirCierre(1);
}

}  // namespace vivi
