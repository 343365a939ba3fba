#pragma once

#include <QDialog>
#include <QIcon>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "updater/factualizar.h"
#include "updater/forms/cola_ordenes.h"
#include "updater/forms/enlace_web.h"

class QAction;
class QCheckBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace vivi::forms {

class FilaProgreso;

// What the window shows of the model, copied on the model's thread.
struct EstadoVentana {
    std::vector<TLineaEstado> lineas;
    int filaIndice = -1;
    std::optional<TFilaProgreso> fila;
    bool cancelarHabilitado = false;
    std::uint32_t colorTitulo = 0;
};

// The update window on the screen, over the window's model (which keeps the whole check).
// An activation runs the model's check on a thread of its own; the model's status lines and
// progress come back to this window as queued calls, and the user's clicks go to the model
// through a queue that the model's message processing empties, so the window stays
// responsive and a cancel click lands during a download. The host sets the model's inputs
// before showing the window; exec() returns the model's modal result (0 when closed).
class TFActualizar : public QDialog {
  public:
    static constexpr int kIconos = 6;

    explicit TFActualizar(vivi::TFActualizar& modelo, AbridorEnlaces abrir = AbridorDelEscritorio(),
                          QWidget* parent = nullptr);
    ~TFActualizar() override;

    // A check runs on the model's thread.
    bool Ocupado() const { return hilo_.joinable(); }
    // The progress row's controls; null when no download runs.
    FilaProgreso* FilaProgresoActual() const { return fila_; }
    // The status icons, by status kind.
    const std::array<QIcon, kIconos>& ImageList1() const { return iconos_; }

    void reject() override;

    QWidget* pnTitulo;
    QLabel* Titulo;
    QWidget* pnMain;
    QTreeWidget* lvStatus;
    QCheckBox* cbCheckOnStart;
    QAction* acCancelar;

  protected:
    void changeEvent(QEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;

  private:
    void ConstruirTitulo();
    void ConstruirMain();
    void FormActivate();
    void Terminar(const QString& error);
    void Ejecutar(ColaOrdenes::Orden orden);
    EstadoVentana Copiar();
    void Publicar();
    void Mostrar(const EstadoVentana& estado);
    void MostrarLineas(const std::vector<TLineaEstado>& lineas);
    void MostrarFila(const EstadoVentana& estado);
    void Preguntar(vivi::TFYesNoDialog& dialogo);

    vivi::TFActualizar& modelo_;
    AbridorEnlaces abrir_;
    std::array<QIcon, kIconos> iconos_;
    std::vector<TLineaEstado> lineas_;  // what lvStatus shows
    QTreeWidgetItem* filaItem_ = nullptr;
    FilaProgreso* fila_ = nullptr;
    bool centrada_ = false;

    ColaOrdenes ordenes_;
    std::thread hilo_;

    // The latest state from the model's thread that the window has not shown yet: a fast
    // download sends more than a window can paint, and only the latest state matters.
    std::mutex estadoMu_;
    std::optional<EstadoVentana> estadoPendiente_;

    // The question: the model's thread waits for the window's answer.
    std::mutex preguntaMu_;
    std::condition_variable preguntaCv_;
    int respuestas_ = 0;
    bool abandonada_ = false;
};

}  // namespace vivi::forms
