/*
 * The update window's screen side, which runs the model's check on a worker thread. Activation
 * starts the thread. There the model calls ProcesarMensajes, which runs queued user orders and
 * posts a state snapshot back to the window thread, and OnPregunta, which blocks that thread until
 * the window answers. When the thread ends, Terminar joins it, runs late orders, shows the final
 * state and any error, and closes the window if the model asked. Outside a check, orders run at
 * once and the window repaints directly.
 */
#include "updater/forms/factualizar_form.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "updater/forms/estilo.h"
#include "updater/forms/fila_progreso.h"
#include "updater/forms/fyesno_dialog_form.h"
#include "updater/forms/notas_pagina.h"

namespace vivi::forms {
namespace {

constexpr int kAncho = 644;
constexpr int kAlto = 358;

// Compares everything a list row displays, so MostrarLineas can keep the rows that did not change.
bool Igual(const TLineaEstado& a, const TLineaEstado& b) {
    return a.Icono == b.Icono && a.Hora == b.Hora && a.Estado == b.Estado;
}

}  // namespace

TFActualizar::TFActualizar(vivi::TFActualizar& modelo, AbridorEnlaces abrir, QWidget* parent)
    : QDialog(parent), modelo_(modelo), abrir_(std::move(abrir)) {
    setWindowTitle(QString::fromStdString(modelo_.Caption));
    setFixedSize(kAncho, kAlto);
    setFont(QFont("Tahoma"));
    // Each TLineaEstado::Icono value from 0 to 5 selects the entry at that position.
    constexpr QStyle::StandardPixmap kPorTipo[kIconos] = {QStyle::SP_MessageBoxInformation,
                                                          QStyle::SP_MessageBoxCritical,
                                                          QStyle::SP_MessageBoxWarning,
                                                          QStyle::SP_MessageBoxQuestion,
                                                          QStyle::SP_ArrowUp,
                                                          QStyle::SP_ArrowDown};
    for (int i = 0; i < kIconos; ++i) iconos_[i] = style()->standardIcon(kPorTipo[i]);

    acCancelar = new QAction("Cancelar", this);
    acCancelar->setToolTip("Cancela la descarga en curso ...");
    acCancelar->setStatusTip(acCancelar->toolTip());
    acCancelar->setEnabled(false);
    // Cancel goes through Ejecutar, so during a check it runs on the model's thread.
    connect(acCancelar, &QAction::triggered, this,
            [this] { Ejecutar([this] { modelo_.acCancelarExecute(); }); });

    ConstruirTitulo();
    ConstruirMain();
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    raiz->addWidget(pnTitulo);
    raiz->addWidget(pnMain, 1);

    // Both hooks are called on the check's thread; the destructor clears them because they capture
    // this.
    modelo_.ProcesarMensajes = [this] {
        ordenes_.Procesar();
        Publicar();
    };
    modelo_.OnPregunta = [this](vivi::TFYesNoDialog& dialogo) { Preguntar(dialogo); };
}

TFActualizar::~TFActualizar() {
    if (hilo_.joinable()) {
        // A window that goes away mid-check cuts the download off and answers no.
        ordenes_.Encolar([this] { modelo_.acCancelarExecute(); });
        {
            std::lock_guard lock(preguntaMu_);
            // Setting abandonada_ under the lock wakes a waiting Preguntar and stops a later one
            // from posting a dialog to a window that is going away.
            abandonada_ = true;
        }
        preguntaCv_.notify_all();
        hilo_.join();
    }
    modelo_.ProcesarMensajes = nullptr;
    modelo_.OnPregunta = nullptr;
}

void TFActualizar::ConstruirTitulo() {
    pnTitulo = new QWidget(this);
    pnTitulo->setFixedHeight(59);
    PintarFondo(*pnTitulo, ColorDeProducto(modelo_.pnTituloColor));
    auto* imagen = new QLabel(pnTitulo);
    imagen->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
    Titulo = new QLabel("Actualizaciones en línea", pnTitulo);
    QFont letra("Arial Black", 16);
    letra.setWeight(QFont::Black);
    Titulo->setFont(letra);
    Titulo->setStyleSheet("color: white;");
    auto* fila = new QHBoxLayout(pnTitulo);
    fila->setContentsMargins(12, 0, 12, 0);
    fila->addWidget(imagen);
    fila->addSpacing(8);
    fila->addWidget(Titulo);
    fila->addStretch();
}

void TFActualizar::ConstruirMain() {
    pnMain = new QWidget(this);
    PintarFondo(*pnMain, Qt::white);
    lvStatus = new QTreeWidget(pnMain);
    lvStatus->setFixedHeight(270);
    lvStatus->setColumnCount(3);
    lvStatus->setHeaderLabels({"", "Hora", "Estado"});
    lvStatus->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    lvStatus->header()->setSectionsClickable(false);
    lvStatus->header()->setMinimumSectionSize(20);
    lvStatus->setColumnWidth(0, 22);
    lvStatus->setColumnWidth(1, 80);
    lvStatus->setColumnWidth(2, 524);
    lvStatus->setRootIsDecorated(false);
    lvStatus->setUniformRowHeights(true);
    lvStatus->setIconSize(QSize(16, 16));
    cbCheckOnStart = new QCheckBox("Comprobar la próxima vez que se inicie la aplicación", pnMain);
    cbCheckOnStart->setChecked(modelo_.cbCheckOnStart);
    connect(cbCheckOnStart, &QCheckBox::clicked, this, [this](bool marcado) {
        Ejecutar([this, marcado] {
            modelo_.cbCheckOnStart = marcado;
            modelo_.cbCheckOnStartClick();
        });
    });
    auto* columna = new QVBoxLayout(pnMain);
    columna->setContentsMargins(8, 6, 8, 6);
    columna->addWidget(lvStatus);
    columna->addWidget(cbCheckOnStart);
    columna->addStretch();
}

void TFActualizar::changeEvent(QEvent* evento) {
    QDialog::changeEvent(evento);
    if (evento->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TFActualizar::showEvent(QShowEvent* evento) {
    // Centred only on the first show, so a window the user moved keeps its place when shown again.
    if (!centrada_) {
        centrada_ = true;
        if (QScreen* pantalla = screen())
            move(pantalla->availableGeometry().center() - rect().center());
    }
    Ejecutar([this] { modelo_.FormShow(); });
    QDialog::showEvent(evento);
}

void TFActualizar::closeEvent(QCloseEvent* evento) {
    // The check owns the model until it ends.
    if (Ocupado()) {
        evento->ignore();
        return;
    }
    QDialog::closeEvent(evento);
}

void TFActualizar::reject() {
    if (!Ocupado()) QDialog::reject();
}

void TFActualizar::FormActivate() {
    if (Ocupado()) return;
    // Opened before the thread exists, so no click in between runs directly on the model while the
    // thread may be using it.
    ordenes_.Abrir();
    hilo_ = std::thread([this] {
        QString error;
        try {
            // Exceptions are caught here because one escaping a std::thread ends the process; the
            // text travels to Terminar instead.
            modelo_.FormActivate();
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        } catch (...) {
            error = "Error desconocido";
        }
        QMetaObject::invokeMethod(
            this, [this, error] { Terminar(error); }, Qt::QueuedConnection);
    });
}

void TFActualizar::Terminar(const QString& error) {
    hilo_.join();
    // Closed only after the join, so no order can still come from the model's thread, and Cerrar
    // runs those that arrived too late.
    ordenes_.Cerrar();
    Mostrar(Copiar());
    if (!error.isEmpty()) {
        // What the host would have shown for an error that leaves the check.
        auto* aviso =
            new QMessageBox(QMessageBox::Critical, windowTitle(), error, QMessageBox::Ok, this);
        // Opened non-modally and deleted on close, so Terminar returns and a pending close below
        // still runs.
        aviso->setAttribute(Qt::WA_DeleteOnClose);
        aviso->open();
    }
    // A close the model requested during the check is carried out here on the window's thread. It
    // is acknowledged first so it runs only once.
    if (modelo_.CierrePendiente()) {
        modelo_.CierreAtendido();
        done(modelo_.ModalResult());
    }
}

void TFActualizar::Ejecutar(ColaOrdenes::Orden orden) {
    // Encolar receives a copy, so orden is still usable when the queue is closed. Outside a check
    // the order runs here and the window repaints from the model at once.
    if (ordenes_.Encolar(orden)) return;
    orden();
    Mostrar(Copiar());
}

EstadoVentana TFActualizar::Copiar() {
    // The toolkit would refresh the action's state when idle; here the copy does it.
    modelo_.acCancelarUpdate();
    return {modelo_.lvStatus(), modelo_.lvStatusTag(), modelo_.FilaProgreso(),
            modelo_.acCancelarEnabled(), modelo_.pnTituloColor};
}

void TFActualizar::Publicar() {
    EstadoVentana estado = Copiar();
    bool avisar = false;
    {
        std::lock_guard lock(estadoMu_);
        // Only the first state after the window last showed one posts a call; later ones overwrite
        // the pending slot. For example, ten updates arriving before the window thread runs give
        // one post and one repaint of the tenth.
        avisar = !estadoPendiente_.has_value();
        estadoPendiente_ = std::move(estado);
    }
    if (!avisar) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            std::optional<EstadoVentana> ultimo;
            {
                std::lock_guard lock(estadoMu_);
                ultimo = std::exchange(estadoPendiente_, std::nullopt);
            }
            if (ultimo) Mostrar(*ultimo);
        },
        Qt::QueuedConnection);
}

void TFActualizar::Mostrar(const EstadoVentana& estado) {
    PintarFondo(*pnTitulo, ColorDeProducto(estado.colorTitulo));
    MostrarLineas(estado.lineas);
    MostrarFila(estado);
}

void TFActualizar::MostrarLineas(const std::vector<TLineaEstado>& lineas) {
    // comun counts the leading rows that are equal in both lists. For example, 5 rows shown and 6
    // new ones with the fifth's text changed gives comun 4: the fifth row is replaced and the
    // sixth appended.
    std::size_t comun = 0;
    while (comun < lineas_.size() && comun < lineas.size() &&
           Igual(lineas_[comun], lineas[comun])) {
        ++comun;
    }
    // Rows are removed from the end down to comun. The progress row's item may be among them, so
    // its pointers are dropped before the item is deleted.
    while (static_cast<std::size_t>(lvStatus->topLevelItemCount()) > comun) {
        QTreeWidgetItem* item = lvStatus->takeTopLevelItem(lvStatus->topLevelItemCount() - 1);
        if (item == filaItem_) {
            filaItem_ = nullptr;
            fila_ = nullptr;  // the list releases the row's controls with the row
        }
        delete item;
    }
    for (std::size_t i = comun; i < lineas.size(); ++i) {
        const TLineaEstado& linea = lineas[i];
        auto* item = new QTreeWidgetItem(lvStatus);
        if (linea.Icono >= 0 && linea.Icono < kIconos) item->setIcon(0, iconos_[linea.Icono]);
        item->setData(0, Qt::UserRole, linea.Icono);
        item->setText(1, QString::fromStdString(linea.Hora));
        item->setTextAlignment(1, Qt::AlignCenter);
        item->setText(2, QString::fromStdString(linea.Estado));
        lvStatus->scrollToItem(item);
    }
    lineas_ = lineas;
}

void TFActualizar::MostrarFila(const EstadoVentana& estado) {
    acCancelar->setEnabled(estado.cancelarHabilitado);
    QTreeWidgetItem* item =
        estado.fila && estado.filaIndice >= 0 ? lvStatus->topLevelItem(estado.filaIndice) : nullptr;
    if (item != filaItem_ && filaItem_) {
        lvStatus->removeItemWidget(filaItem_, 0);
        filaItem_ = nullptr;
        fila_ = nullptr;
    }
    if (!item) return;
    // Created once per hosting item and only updated afterwards, so the bar and button are not
    // rebuilt on every state.
    if (!fila_) {
        filaItem_ = item;
        item->setFirstColumnSpanned(true);
        fila_ = new FilaProgreso(*lvStatus, *acCancelar);
        lvStatus->setItemWidget(item, 0, fila_);
    }
    fila_->Mostrar(*estado.fila);
}

void TFActualizar::Preguntar(vivi::TFYesNoDialog& dialogo) {
    // Fetched here, off the window's thread; the dialog waits for it.
    const QString notas = dialogo.WebBrowserVisible ? LeerNotas(dialogo.WebBrowserURL) : QString();
    // Posted before waiting, so the list shows the check's latest lines behind the question.
    Publicar();
    std::unique_lock lock(preguntaMu_);
    // A window already being destroyed gets no question; the model's dialog stays unanswered,
    // which it reads as no.
    if (abandonada_) return;
    // A counter rather than a flag tells this answer apart from earlier ones; the wait ends once
    // it moves past antes.
    const int antes = respuestas_;
    QMetaObject::invokeMethod(
        this,
        [this, &dialogo, notas] {
            TFYesNoDialog ventana(dialogo, notas, abrir_);
            ventana.Mostrar();
            {
                std::lock_guard hecho(preguntaMu_);
                ++respuestas_;
            }
            preguntaCv_.notify_all();
        },
        Qt::QueuedConnection);
    // Also ends on abandonment, so the destructor's join does not wait on an unanswered question.
    preguntaCv_.wait(lock, [&] { return respuestas_ != antes || abandonada_; });
}

}  // namespace vivi::forms
