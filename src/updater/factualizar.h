#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ini/ini_file.h"
#include "core/paths/vista_paths.h"
#include "core/time/datetime.h"
#include "core/version/version.h"
#include "updater/dm_orva_client.h"
#include "updater/fyesno_dialog.h"
#include "updater/idhttp_descarga.h"
#include "updater/programa.h"

namespace vivi {

// The host's entry of an application: its code and installed version.
struct TAplicacionORVA {
    std::string Codigo;
    TVersion Version{1, 0, 0, 0};
};

// The host's client record; the window reads only the number.
struct TClienteORVA {
    std::int32_t Numero = 0;
};

// One line of the status list.
struct TLineaEstado {
    int Icono = -1;  // the status kind; -1 no icon
    std::string Hora;
    std::string Estado;
};

// The progress row's controls while a download runs.
struct TFilaProgreso {
    std::int64_t Posicion = 0;
    std::int64_t Maximo = 0;
    int Paso = 1;
    std::string Velocidad;
    bool VelocidadVisible = false;
};

// The update window without a screen: the host sets the inputs and activates it; the
// status list, the progress row, the modal result and the settings it writes are its
// output. ProcesarMensajes stands for the application's message processing during a check
// and a download (where the user may press cancel); OnPregunta answers the yes/no dialog.
class TFActualizar {
  public:
    static constexpr std::uint32_t kColorTitulo = 6266376;

    // The cloud-client module (not owned); a check that finds none makes one of its own
    // on `carpetaPrograma`. `paths` receives the download folder (default: the shared one).
    explicit TFActualizar(TdmORVAClient* dmORVAClient = nullptr,
                          std::filesystem::path carpetaPrograma = {},
                          TVistaPaths* paths = nullptr);
    TFActualizar(const TFActualizar&) = delete;
    TFActualizar& operator=(const TFActualizar&) = delete;
    ~TFActualizar();

    // Inputs.
    TAplicacionORVA* Aplicacion = nullptr;
    TClienteORVA* Cliente = nullptr;
    TAplicacionORVA* SegundaAplicacion = nullptr;
    TIniFile* Ajustes = nullptr;
    std::string* RutaDescarga = nullptr;
    std::string DatoLog1;
    std::string DatoLog2;
    bool Silencioso = false;

    // Hooks of the host.
    std::function<void()> ProcesarMensajes;
    std::function<void(TFYesNoDialog&)> OnPregunta;

    // Events.
    void FormActivate();
    void FormShow();
    bool FormCloseQuery() const { return !ocupado_; }
    void cbCheckOnStartClick();
    void acCancelarUpdate();
    void acCancelarExecute();
    void IdHTTPDownloadWorkBegin(TWorkMode modo, std::int64_t total);
    void IdHTTPDownloadWork(TWorkMode modo, std::int64_t bytes);
    void IdHTTPDownloadWorkEnd(TWorkMode modo);

    // Operations.
    void BuscarActualizaciones();
    void BuscarActualizacionesCliente();
    void BuscarActualizacionesPorCodigo();
    int PreguntarDescarga(TActualizacion& actualizacion, const std::string& pregunta,
                          const std::string& caption);
    void MostrarEstado(const std::string& texto, std::int16_t tipo);

    // State.
    const std::string Caption = "Actualizaciones Rizuru Software";
    bool cbCheckOnStart = false;
    std::uint32_t pnTituloColor = kColorTitulo;
    const std::vector<TLineaEstado>& lvStatus() const { return lvStatus_; }
    int lvStatusTag() const { return lvStatusTag_; }
    const std::optional<TFilaProgreso>& FilaProgreso() const { return filaProgreso_; }
    bool acCancelarEnabled() const { return acCancelarEnabled_; }
    bool Ocupado() const { return ocupado_; }
    int ModalResult() const { return modalResult_; }
    bool CierrePendiente() const { return cierrePendiente_; }
    // The window has handled the posted close.
    void CierreAtendido() { cierrePendiente_ = false; }
    TActualizacion* ActualizacionActual() const { return actual_; }
    TIdHTTPDescarga IdHTTPDownload;

  private:
    enum class Variante { Normal, Cliente, PorCodigo };
    void Buscar(Variante v);
    void Comprobar(Variante v, TAplicacionORVA& app);
    void OfrecerDescarga(Variante v, const TPrograma& programa, const TVersion& disponible);
    void Limpiar(std::unique_ptr<TPrograma>& programa, bool escribirHora);
    TdmORVAClient& Modulo();
    TORVAClient& Proxy();
    void Procesar();
    void PedirCierre(int resultado);

    TdmORVAClient* dm_;
    std::unique_ptr<TdmORVAClient> dmPropio_;
    std::filesystem::path carpetaPrograma_;
    TVistaPaths* paths_;
    std::vector<TLineaEstado> lvStatus_;
    int lvStatusTag_ = -1;
    std::optional<TFilaProgreso> filaProgreso_;
    bool acCancelarEnabled_ = false;
    bool ocupado_ = false;
    int modalResult_ = 0;
    bool cierrePendiente_ = false;
    TActualizacion* actual_ = nullptr;
    TDateTime inicioDescarga_ = 0;
};

// The speed label's text for `bytes` read in `segundos` whole seconds (> 0).
std::string TextoVelocidad(std::int64_t bytes, std::int64_t segundos);

}  // namespace vivi
