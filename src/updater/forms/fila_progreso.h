#pragma once

#include <QWidget>

#include "updater/factualizar.h"

class QAction;
class QLabel;
class QProgressBar;
class QToolButton;
class QTreeWidget;

namespace vivi::forms {

// The status list's progress row while a download runs: the bar, the speed label and the
// cancel button, placed from the widths of the list's "Hora" and "Estado" columns.
class FilaProgreso : public QWidget {
  public:
    FilaProgreso(QTreeWidget& lista, QAction& cancelar);

    void Mostrar(const TFilaProgreso& fila);

    QProgressBar* Barra;
    QLabel* Velocidad;
    QToolButton* Cancelar;

  protected:
    void resizeEvent(QResizeEvent* evento) override;

  private:
    void Colocar();

    QTreeWidget& lista_;
};

}  // namespace vivi::forms
