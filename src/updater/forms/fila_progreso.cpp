/*
 * The progress row's widget. The window creates it on the hosting item and feeds it a
 * TFilaProgreso on each update. Mostrar scales the sizes into the bar's int range, and Colocar
 * lays out the three children by hand from the list's column widths, again on every resize.
 */
#include "updater/forms/fila_progreso.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <climits>

namespace vivi::forms {
namespace {

constexpr int kColumnaHora = 1;
constexpr int kColumnaEstado = 2;

}  // namespace

FilaProgreso::FilaProgreso(QTreeWidget& lista, QAction& cancelar) : lista_(lista) {
    Barra = new QProgressBar(this);
    Barra->setTextVisible(false);
    Velocidad = new QLabel(this);
    Velocidad->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Velocidad->setVisible(false);
    Cancelar = new QToolButton(this);
    Cancelar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Cancelar->setDefaultAction(&cancelar);
    Colocar();
}

void FilaProgreso::Mostrar(const TFilaProgreso& fila) {
    // The bar counts in ints: a larger announced size is shown to scale.
    std::int64_t posicion = fila.Posicion;
    std::int64_t maximo = fila.Maximo;
    // Shifting both values by 10 bits until they fit keeps position and maximum in proportion. For
    // example, a maximum of 3221225472 becomes 3145728 after one shift.
    while (maximo > INT_MAX) {
        maximo >>= 10;
        posicion >>= 10;
    }
    Barra->setRange(0, static_cast<int>(maximo));
    // Clamped so that a position past the announced size fills the bar instead of leaving its
    // range.
    Barra->setValue(static_cast<int>(std::min(posicion, maximo)));
    Velocidad->setText(QString::fromStdString(fila.Velocidad));
    Velocidad->setVisible(fila.VelocidadVisible);
    Colocar();
}

void FilaProgreso::resizeEvent(QResizeEvent* evento) {
    QWidget::resizeEvent(evento);
    Colocar();
}

void FilaProgreso::Colocar() {
    const int alto = height();
    // With the list's widths of 80 and 524, the bar spans x 180 to 554.
    const int izquierda = lista_.columnWidth(kColumnaHora) + 100;
    const int derecha = izquierda + lista_.columnWidth(kColumnaEstado) - 150;
    Barra->setGeometry(izquierda, 0, derecha - izquierda, alto);
    // The label ends 15 before the bar and grows to the left when its text needs it.
    const int ancho = std::max(50, Velocidad->sizeHint().width());
    Velocidad->setGeometry(izquierda - 15 - ancho, 0, ancho, alto);
    Cancelar->setGeometry(width() - 65, 0, 60, alto);
}

}  // namespace vivi::forms
