#pragma once

#include <QDialog>
#include <QLabel>
#include <QTextBrowser>
#include <functional>

#include "updater/forms/enlace_web.h"
#include "updater/fyesno_dialog.h"

class QFrame;
class QPushButton;

namespace vivi::forms {

// A label that reacts to a click, as the dialog's link does.
class EtiquetaEnlace : public QLabel {
  public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

  protected:
    void mouseReleaseEvent(QMouseEvent* evento) override;
};

// The notes area: the notes page's text and formatting, nothing fetched beyond it (no
// images, no scripts), links handed to the window's opener.
class VisorNotas : public QTextBrowser {
  public:
    explicit VisorNotas(QWidget* parent);
};

// The yes/no question on the screen, over the dialog's model: the model holds the texts
// and takes the answers, this window shows them and passes the user's clicks and keys on.
// `notas` is the notes page's HTML (empty: the notes area shows the address alone).
class TFYesNoDialog : public QDialog {
  public:
    TFYesNoDialog(vivi::TFYesNoDialog& modelo, const QString& notas,
                  AbridorEnlaces abrir = AbridorDelEscritorio(), QWidget* parent = nullptr);

    // Shows the dialog modally and returns the model's answer (0 when closed otherwise).
    int Mostrar();

    QWidget* pnMain;
    QLabel* lbMensaje;
    QLabel* lbNovedades;
    EtiquetaEnlace* lbURLDocumento;
    VisorNotas* WebBrowser1;
    QFrame* pnBottom;
    QPushButton* CancelBtn;
    QPushButton* OKBtn;

  protected:
    void keyPressEvent(QKeyEvent* evento) override;

  private:
    void lbURLDocumentoClick();
    void CerrarSiRespondido();

    vivi::TFYesNoDialog& modelo_;
    AbridorEnlaces abrir_;
};

}  // namespace vivi::forms
