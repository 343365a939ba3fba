/*
 * Exercises the Qt yes/no dialog built from a vivi::TFYesNoDialog model, a notes text and a
 * link-opening callback. The first test checks that each way of closing the dialog gives its own
 * integer answer through the model's MostrarPregunta. The second checks that links from the label
 * and the notes area reach the callback only for http or https addresses that have a host. The
 * third checks that the notes area shows either the page text fetched by LeerNotas or the bare
 * address, and never draws a local picture the page names.
 */
#include "updater/forms/fyesno_dialog_form.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <vector>

#include "updater/fake_orva.h"
#include "updater/forms/apoyo_qt.h"
#include "updater/forms/notas_pagina.h"

namespace vivi {
namespace {

using Accion = std::function<void(forms::TFYesNoDialog&)>;

// The key as a user types it: to the control that has the focus, from where the dialog
// gets what the control does not use.
void Tecla(forms::TFYesNoDialog& d, Qt::Key tecla) {
    // Falls back to the dialog itself when no widget holds the focus, so keyClick always gets a
    // real target.
    QWidget* destino = QApplication::focusWidget() ? QApplication::focusWidget() : &d;
    QTest::keyClick(destino, tecla);
}

// Each case runs the whole modal path. MostrarPregunta calls OnMostrar, which builds the window
// and enters Mostrar. A zero-delay timer then runs from that event loop, so the checks and the
// closing action happen while the dialog is on screen.
TEST(FYesNoDialogForm, EachWayOfClosingGivesItsAnswer) {
    struct Caso {
        const char* nombre;
        Accion accion;
        int respuesta;
    };
    const std::vector<Caso> casos = {
        {"OKBtn", [](auto& d) { QTest::mouseClick(d.OKBtn, Qt::LeftButton); }, 6},
        {"CancelBtn", [](auto& d) { QTest::mouseClick(d.CancelBtn, Qt::LeftButton); }, 7},
        {"Escape", [](auto& d) { Tecla(d, Qt::Key_Escape); }, 7},
        {"Return takes the default button", [](auto& d) { Tecla(d, Qt::Key_Return); }, 6},
        {"closed by the window manager", [](auto& d) { d.close(); }, 0},
    };
    TActualizacion actualizacion;
    actualizacion.URLInstruccionesInstalacion = "https://127.0.0.1:1/notas.html";
    for (const Caso& caso : casos) {
        vivi::TFYesNoDialog modelo;
        bool visto = false;
        modelo.OnMostrar = [&](vivi::TFYesNoDialog& m) {
            // The empty second argument leaves the notes area with no fetched text, and the
            // callback reports every open as done.
            forms::TFYesNoDialog ventana(m, "", [](const QUrl&) { return true; });
            // The window is the timer's context, so the lambda runs only while that window exists.
            QTimer::singleShot(0, &ventana, [&] {
                // `visto` turns true only if, at the moment of the action, the dialog was visible,
                // OK was its default button and both captions matched. The '&' marks the mnemonic
                // character in the caption.
                visto = ventana.isVisible() && ventana.OKBtn->isDefault() &&
                        ventana.OKBtn->text() == "&Actualizar" &&
                        ventana.CancelBtn->text() == "Cancelar";
                caso.accion(ventana);
            });
            ventana.Mostrar();
            // Mostrar returns only after the dialog has closed, so the window must already be
            // hidden here.
            EXPECT_FALSE(ventana.isVisible()) << caso.nombre;
        };
        // Expects the integer produced by the closing path. A close from the window manager gives
        // 0, unlike either button.
        EXPECT_EQ(modelo.MostrarPregunta(actualizacion, "¿Desea descargar la actualización?",
                                         "Actualizaciones Rizuru Software"),
                  caso.respuesta)
            << caso.nombre;
        // Fails if the timer never fired, which means Mostrar returned without running the event
        // loop while the dialog was shown.
        EXPECT_TRUE(visto) << caso.nombre;
    }
}

// Only http and https in any letter case with a non-empty host reach the opener. Other schemes, a
// plain path and a hostless http address are all dropped without a call.
TEST(FYesNoDialogForm, LinksOpenOnlyWebAddresses) {
    struct Caso {
        const char* direccion;
        bool abre;
    };
    const std::vector<Caso> casos = {
        {"https://127.0.0.1/notas.html", true},
        {"http://127.0.0.1/notas.html", true},
        {"HTTPS://127.0.0.1/N.html", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"mailto:a@b.es", false},
        {"ftp://127.0.0.1/setup.exe", false},
        {"http:///sin-host", false},
    };
    for (const Caso& caso : casos) {
        std::vector<QUrl> abiertas;
        vivi::TFYesNoDialog modelo;
        // The same address serves as the link label and as the notes area's page, so both routes
        // to the opener are tried.
        modelo.lbURLDocumento = modelo.WebBrowserURL = caso.direccion;
        modelo.lbURLDocumentoVisible = modelo.lbNovedadesVisible = modelo.WebBrowserVisible = true;
        forms::TFYesNoDialog ventana(modelo, "", [&](const QUrl& url) {
            abiertas.push_back(url);
            return true;
        });
        ventana.show();
        // Waits until the window is actually shown before clicking on it.
        ASSERT_TRUE(test::Esperar([&] { return ventana.isVisible(); }));
        // The link label, and the same address as a link in the notes area.
        QTest::mouseClick(ventana.lbURLDocumento, Qt::LeftButton);
        // Emitting anchorClicked stands in for clicking a link inside the notes, with no need to
        // locate it on screen.
        emit ventana.WebBrowser1->anchorClicked(QUrl(caso.direccion));
        // One open per route when allowed, so two; none at all when refused.
        EXPECT_EQ(abiertas.size(), caso.abre ? 2u : 0u) << caso.direccion;
        // An uppercase scheme still opens, with the host intact.
        for (const QUrl& url : abiertas) EXPECT_EQ(url.host(), "127.0.0.1");
        ventana.close();
    }
}

// LeerNotas fetches the page from the fake server. A 404 or a file: address yields empty notes,
// and the area then shows only the address. The page embeds a solid red local picture; a
// screenshot with no pure red pixel shows it was not loaded.
TEST(FYesNoDialogForm, NotesAreaShowsThePageOrTheAddressAlone) {
    test::FakeOrva orva;
    // A local picture that the page names: the notes area must not read it.
    test::TempDir dir;
    const std::string rojo = (dir.path() / "rojo.png").string();
    // A 200×200 all-red image, so even a scaled or partly drawn copy would leave red pixels in the
    // screenshot.
    QImage imagen(200, 200, QImage::Format_RGB32);
    imagen.fill(Qt::red);
    ASSERT_TRUE(imagen.save(QString::fromStdString(rojo), "PNG"));
    orva.Set("/files/notas.html",
             {200, "text/html; charset=utf-8",
              "<html><head><meta charset=\"utf-8\"></head><body><h2>Versión 1.4</h2>"
              "<img src=\"file://" +
                  rojo + "\"><p>Informe de ocupación</p></body></html>"});
    struct Caso {
        std::string direccion;
        const char* texto;  // what the notes area shows
    };
    const std::vector<Caso> casos = {
        {orva.UrlDescarga("notas.html"), "Versión 1.4\nInforme de ocupación"},
        {orva.UrlDescarga("falta.html"), nullptr},  // 404: the address alone
        {"file:///etc/hostname", nullptr},          // never read
    };
    for (const Caso& caso : casos) {
        const QString notas = forms::LeerNotas(caso.direccion);
        vivi::TFYesNoDialog modelo;
        modelo.WebBrowserURL = caso.direccion;
        modelo.WebBrowserVisible = true;
        // Links are not clicked here, so the callback's answer plays no part.
        forms::TFYesNoDialog ventana(modelo, notas, [](const QUrl&) { return false; });
        ventana.show();
        // Renders the whole window, notes area included, into an image for the pixel scan below.
        const QImage vista = ventana.grab().toImage();
        QString visto = ventana.WebBrowser1->toPlainText();
        // An embedded image appears in the plain text as a placeholder character; removing it
        // leaves only the words.
        visto.remove(QChar::ObjectReplacementCharacter);
        if (caso.texto) {
            // The heading and the paragraph come out as two lines.
            EXPECT_EQ(visto.trimmed().toStdString(), caso.texto);
        } else {
            EXPECT_TRUE(notas.isEmpty()) << caso.direccion;
            EXPECT_EQ(visto.trimmed().toStdString(), caso.direccion);
        }
        int rojos = 0;
        for (int y = 0; y < vista.height(); ++y) {
            // Counts pixels that are exactly pure red; any match means the local picture was
            // drawn.
            for (int x = 0; x < vista.width(); ++x) rojos += vista.pixel(x, y) == qRgb(255, 0, 0);
        }
        EXPECT_EQ(rojos, 0) << caso.direccion;
        ventana.close();
    }
}

}  // namespace
}  // namespace vivi
