/*
 * The on-screen yes/no question over the model. The constructor copies texts and visibility from
 * the model, then shows either the prefetched notes HTML or a bare link to the notes address.
 * Buttons, Escape and link clicks are routed to the model or to the opener. After each answer
 * handler, CerrarSiRespondido closes the dialog with the model's Respuesta once the model clears
 * Abierto. Mostrar runs exec and returns that answer.
 */
#include "updater/forms/fyesno_dialog_form.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include "updater/forms/estilo.h"

namespace vivi::forms {
namespace {

constexpr int kAncho = 1018;
constexpr int kAlto = 671;

// Restores the cursor however the opening ends.
struct CursorEspera {
    CursorEspera() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorEspera() { QGuiApplication::restoreOverrideCursor(); }
};

QString Texto(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void EtiquetaEnlace::mouseReleaseEvent(QMouseEvent* evento) {
    QLabel::mouseReleaseEvent(evento);
    // Fires only for a left-button release still inside the label, so dragging off the label
    // before releasing drops the click; with no handler set, nothing happens.
    if (evento->button() == Qt::LeftButton && rect().contains(evento->position().toPoint()) &&
        OnClick) {
        OnClick();
    }
}

namespace {

// A document that reads nothing a page names: a local file would otherwise be loaded.
class DocumentoSinRecursos : public QTextDocument {
  public:
    using QTextDocument::QTextDocument;

  protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

VisorNotas::VisorNotas(QWidget* parent) : QTextBrowser(parent) {
    // The document is parented to the viewer, so it is deleted along with it.
    setDocument(new DocumentoSinRecursos(this));
}

TFYesNoDialog::TFYesNoDialog(vivi::TFYesNoDialog& modelo, const QString& notas,
                             AbridorEnlaces abrir, QWidget* parent)
    : QDialog(parent), modelo_(modelo), abrir_(std::move(abrir)) {
    setWindowTitle(Texto(modelo_.Caption));
    setFixedSize(kAncho, kAlto);
    PintarFondo(*this, Qt::white);

    pnMain = new QWidget(this);
    pnMain->setFixedHeight(128);
    lbMensaje = new QLabel(Texto(modelo_.lbMensaje), pnMain);
    lbMensaje->setFont(QFont("Arial", 10, QFont::Bold));
    lbMensaje->setWordWrap(true);
    lbNovedades = new QLabel("Novedades de la versión:", pnMain);
    lbNovedades->setVisible(modelo_.lbNovedadesVisible);
    lbURLDocumento = new EtiquetaEnlace(Texto(modelo_.lbURLDocumento), pnMain);
    lbURLDocumento->setFixedWidth(725);
    lbURLDocumento->setStyleSheet("color: blue; text-decoration: underline;");
    lbURLDocumento->setCursor(Qt::PointingHandCursor);
    lbURLDocumento->setVisible(modelo_.lbURLDocumentoVisible);
    lbURLDocumento->OnClick = [this] { lbURLDocumentoClick(); };
    auto* imagen = new QLabel(pnMain);
    imagen->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));

    auto* enlace = new QHBoxLayout;
    enlace->addWidget(lbNovedades);
    enlace->addWidget(lbURLDocumento);
    enlace->addStretch();
    auto* textos = new QVBoxLayout;
    textos->addWidget(lbMensaje, 1);
    textos->addLayout(enlace);
    auto* main = new QHBoxLayout(pnMain);
    main->setContentsMargins(16, 8, 16, 8);
    main->addLayout(textos, 1);
    main->addWidget(imagen, 0, Qt::AlignTop);

    WebBrowser1 = new VisorNotas(this);
    // Link clicks are not followed inside the view; anchorClicked hands them to AbrirEnlaceWeb
    // instead.
    WebBrowser1->setOpenLinks(false);
    WebBrowser1->setVisible(modelo_.WebBrowserVisible);
    const QString direccion = Texto(modelo_.WebBrowserURL);
    if (!notas.isEmpty()) {
        WebBrowser1->setHtml(notas);
    } else if (!direccion.isEmpty()) {
        // When the notes are missing, the escaped address is shown as a single link, so a quote or
        // angle bracket in it cannot break out of the markup.
        WebBrowser1->setHtml("<p><a href=\"" + direccion.toHtmlEscaped() + "\">" +
                             direccion.toHtmlEscaped() + "</a></p>");
    }
    connect(WebBrowser1, &QTextBrowser::anchorClicked, this, [this, direccion](const QUrl& url) {
        // A relative link resolves against the notes address before the web-address check, so
        // relative links open on the page's own host while file or script links are dropped.
        AbrirEnlaceWeb(QUrl(direccion).resolved(url), abrir_);
    });

    pnBottom = new QFrame(this);
    pnBottom->setFixedHeight(41);
    pnBottom->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PintarFondo(*pnBottom, ColorDeProducto(modelo_.pnBottomColor));
    CancelBtn = new QPushButton("Cancelar", pnBottom);
    // Only OK is the default, so Enter answers yes; Cancel does not take over Enter when it has
    // focus.
    CancelBtn->setAutoDefault(false);
    OKBtn = new QPushButton("&Actualizar", pnBottom);
    OKBtn->setDefault(true);
    auto* botones = new QHBoxLayout(pnBottom);
    botones->setContentsMargins(8, 4, 8, 4);
    botones->addWidget(CancelBtn);
    botones->addStretch();
    botones->addWidget(OKBtn);
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        modelo_.CancelBtnClick();
        CerrarSiRespondido();
    });
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        modelo_.OKBtnClick();
        CerrarSiRespondido();
    });

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    raiz->addWidget(pnMain);
    raiz->addWidget(WebBrowser1, 1);
    // Without the notes area a stretch takes its place, keeping the button panel at the bottom of
    // the fixed-size window.
    if (!WebBrowser1->isVisibleTo(this)) raiz->addStretch(1);
    raiz->addWidget(pnBottom);

    if (QScreen* pantalla = QGuiApplication::primaryScreen()) {
        move(pantalla->availableGeometry().center() - rect().center());
    }
}

int TFYesNoDialog::Mostrar() {
    // exec's own result is ignored. Any way of closing, the title bar included, reports the
    // model's Respuesta, which stays 0 when nothing answered.
    exec();
    return modelo_.Respuesta;
}

void TFYesNoDialog::keyPressEvent(QKeyEvent* evento) {
    if (evento->key() == Qt::Key_Escape) {
        // Escape goes to the model instead of QDialog's reject, and the dialog closes only if the
        // model took it as an answer.
        modelo_.FormKeyDown(vivi::TFYesNoDialog::kVK_ESCAPE);
        CerrarSiRespondido();
        return;
    }
    QDialog::keyPressEvent(evento);
}

void TFYesNoDialog::CerrarSiRespondido() {
    // done ends exec with mrYes or mrNo; while the model stays open, the dialog remains on screen.
    if (!modelo_.Abierto) done(modelo_.Respuesta);
}

void TFYesNoDialog::lbURLDocumentoClick() {
    CursorEspera espera;
    AbrirEnlaceWeb(lbURLDocumento->text(), abrir_);
}

}  // namespace vivi::forms
