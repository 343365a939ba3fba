/*
 * Runs the Qt window for the update check over the same model, with a real event loop. The window
 * starts the check when shown. A QTimer firing every 10 ms looks for the question dialog and the
 * progress row and clicks their buttons as a user would, while Esperar spins the loop until the
 * window settles. Installers come from ServidorLento, so a download lasts long enough to show its
 * speed and to be cancelled. Status lines are read back from the tree, and pictures are saved for
 * a person to look at.
 */
#include "updater/forms/factualizar_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "updater/fake_orva.h"
#include "updater/forms/apoyo_qt.h"
#include "updater/forms/fila_progreso.h"
#include "updater/forms/fyesno_dialog_form.h"
#include "updater/forms/servidor_lento.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using Lineas = std::vector<std::pair<std::string, int>>;

constexpr char kDatos[] = "/datasnap/rest/TORVA/GetDatosAPP/KAPE/";
constexpr char kActualizaciones[] = "/datasnap/rest/TORVA/GetActualizaciones/KAPE/";

struct VentanaFormTest : ::testing::Test {
    test::FakeOrva orva;
    test::TempDir raiz;
    TVistaPaths paths{{(raiz.path() / "user").string(), (raiz.path() / "common").string(), "", ""}};
    TdmORVAClient dm{orva.carpeta()};
    // The window class forms::TFActualizar is built on this model, hence the full name.
    vivi::TFActualizar modelo{&dm, orva.carpeta(), &paths};
    TAplicacionORVA app{"KAPE", TVersion(1, 3, 0, 0)};
    TIniFile ajustes{raiz.path() / "ajustes.ini"};
    std::string ruta;
    const std::filesystem::path carpetaDescarga =
        raiz.path() / "user/Rizuru Vururudorur/RUverivur/KAPE";

    void SetUp() override {
        orva.Set(test::kIsAlive, {200, "text/plain", "ok"});
        orva.SetResultado(kDatos, "\"codigo=3,nombre=Kape,descripcion=x\"");
        // The notes page served for the offer; the question dialog's browser shows its text, which
        // the first test checks.
        orva.Set("/files/notas.html",
                 {200, "text/html; charset=utf-8",
                  "<html><head><meta charset=\"utf-8\"></head><body><h2>Kape 1.4.0.12</h2><ul>"
                  "<li>Informe de ocupación por planta</li><li>Tarifas por temporada</li>"
                  "</ul></body></html>"});
        modelo.Aplicacion = &app;
        modelo.Ajustes = &ajustes;
        modelo.RutaDescarga = &ruta;
        modelo.DatoLog1 = "d1";
        modelo.DatoLog2 = "d2";
    }
    // An update whose installer comes from `instalador`, reported to the service once saved.
    void Ofrecer(const std::string& instalador) {
        orva.OfrecerActualizacion(kActualizaciones, instalador, orva.UrlDescarga("notas.html"), 1,
                                  4, 0, 12);
        // The installer URL differs for each slow server, so the report path is registered again
        // for each offer.
        orva.SetResultado("/datasnap/rest/TORVA/InsertLOG/d1/d2/sendUpdate%3A%3A" +
                              test::EscaparSegmento(instalador) + "/0/",
                          "true");
    }
    // Column 2 holds the text and column 0's UserRole data the icon number; column 1 holds the
    // time.
    static Lineas Estado(const forms::TFActualizar& v) {
        Lineas out;
        for (int i = 0; i < v.lvStatus->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = v.lvStatus->topLevelItem(i);
            out.emplace_back(item->text(2).toStdString(), item->data(0, Qt::UserRole).toInt());
        }
        return out;
    }
};

// Every check here that finds the update also shows the found version and its continuation line.
const Lineas kInicio = {{"Comprobando conexión a Internet ...", 0},
                        {"Conectando con el servicio web O.R.V.A. Cloud ...", 0},
                        {"Buscando actualizaciones disponibles para Kape ...", 0},
                        {"Última versión disponible:", 4},
                        {"Kape 1.4.0.12", -1}};

TEST_F(VentanaFormTest, AnsweredYesShowsTheDownloadAndClosesWithResultOne) {
    // 320 KB in 2 s: the speed appears after the first second.
    test::ServidorLento lento(320 << 10, 16 << 10, 100ms);
    Ofrecer(lento.Url("Setup.exe"));
    forms::TFActualizar ventana(modelo, [](const QUrl&) { return false; });

    bool preguntado = false, filaVista = false, velocidadVista = false;
    QString notas;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        // Answered only once; the notes text is taken before OK closes the dialog.
        if (auto* d = test::VentanaVisible<forms::TFYesNoDialog>(); d && !preguntado) {
            preguntado = true;
            notas = d->WebBrowser1->toPlainText();
            test::GuardarImagen(*d, "pregunta.png");
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        }
        if (forms::FilaProgreso* fila = ventana.FilaProgresoActual()) {
            // The row sits right after the download line, with its three controls.
            const int n = ventana.lvStatus->topLevelItemCount();
            // Recomputed on each tick while the row exists, so the result reflects the last tick
            // before the row was removed.
            filaVista =
                n >= 2 &&
                ventana.lvStatus->itemWidget(ventana.lvStatus->topLevelItem(n - 1), 0) == fila &&
                ventana.lvStatus->topLevelItem(n - 2)->data(0, Qt::UserRole).toInt() == 5 &&
                fila->Barra->isVisible() && fila->Cancelar->text() == "Cancelar";
            // The speed is checked once, at the first tick where it is visible and bytes have
            // arrived; the bar's maximum is already the full size.
            if (!velocidadVista && fila->Velocidad->isVisible() && fila->Barra->value() > 0) {
                velocidadVista = true;
                EXPECT_TRUE(fila->Velocidad->text().endsWith("  KB/s"))
                    << fila->Velocidad->text().toStdString();
                EXPECT_EQ(fila->Barra->maximum(), 320 << 10);
                test::GuardarImagen(ventana, "actualizar-descargando.png");
            }
        }
    });
    vigia.start(10);
    ventana.show();
    // Waits until the question has been answered, the window has closed after the download and the
    // model is idle.
    ASSERT_TRUE(
        test::Esperar([&] { return preguntado && !ventana.isVisible() && !ventana.Ocupado(); }));
    vigia.stop();

    EXPECT_TRUE(filaVista);
    EXPECT_TRUE(velocidadVista);
    EXPECT_TRUE(notas.contains("Informe de ocupación por planta")) << notas.toStdString();
    EXPECT_EQ(ventana.result(), 1);
    EXPECT_EQ(ventana.FilaProgresoActual(), nullptr);
    Lineas esperadas = kInicio;
    esperadas.push_back({"Descargando actualización: " + lento.Url("Setup.exe"), 5});
    esperadas.push_back({"Descarga completa", 0});
    EXPECT_EQ(Estado(ventana), esperadas);
    // Each line's icon is its kind's; a continuation has none and no time.
    const QRegularExpression hora("^\\d\\d:\\d\\d:\\d\\d$");
    for (int i = 0; i < ventana.lvStatus->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ventana.lvStatus->topLevelItem(i);
        const int tipo = item->data(0, Qt::UserRole).toInt();
        if (tipo < 0) {
            EXPECT_TRUE(item->icon(0).isNull()) << i;
            EXPECT_TRUE(item->text(1).isEmpty()) << i;
        } else {
            // Equal cache keys mean the icon is the image list's own picture for that kind.
            EXPECT_EQ(item->icon(0).cacheKey(), ventana.ImageList1()[tipo].cacheKey()) << i;
            EXPECT_FALSE(item->icon(0).isNull()) << i;
            EXPECT_TRUE(hora.match(item->text(1)).hasMatch()) << i;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(ruta));
    EXPECT_EQ(std::filesystem::file_size(ruta), 320u << 10);
    // The report for this installer URL was sent exactly once.
    EXPECT_EQ(orva.Cuenta("/datasnap/rest/TORVA/InsertLOG/d1/d2/sendUpdate%3A%3A" +
                          test::EscaparSegmento(lento.Url("Setup.exe")) + "/0/"),
              1);
}

TEST_F(VentanaFormTest, CancelClickDuringASlowDownloadSavesNothing) {
    // 64 MB at 160 KB/s: only a cancellation ends it within the test.
    test::ServidorLento lento(64 << 20, 16 << 10, 100ms);
    Ofrecer(lento.Url("Setup.exe"));
    forms::TFActualizar ventana(modelo, [](const QUrl&) { return false; });

    bool pulsado = false;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        // No guard is needed here, since the click closes the dialog and it stops being visible.
        if (auto* d = test::VentanaVisible<forms::TFYesNoDialog>()) {
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        }
        forms::FilaProgreso* fila = ventana.FilaProgresoActual();
        // Cancel is clicked once, only after bytes have arrived and the button is enabled.
        if (!pulsado && fila && fila->Barra->value() > 0 && fila->Cancelar->isEnabled()) {
            pulsado = true;
            QTest::mouseClick(fila->Cancelar, Qt::LeftButton);
        }
    });
    vigia.start(10);
    ventana.show();
    ASSERT_TRUE(test::Esperar([&] { return pulsado && !ventana.Ocupado(); }));
    vigia.stop();
    test::GuardarImagen(ventana, "actualizar-cancelada.png");

    EXPECT_EQ(Estado(ventana).back(), (std::pair<std::string, int>{"Descarga cancelada", 1}));
    EXPECT_EQ(ventana.FilaProgresoActual(), nullptr);
    // A cancelled download leaves the window open with result 0 and Cancel disabled.
    EXPECT_TRUE(ventana.isVisible());
    EXPECT_EQ(ventana.result(), 0);
    EXPECT_TRUE(ruta.empty());
    EXPECT_TRUE(std::filesystem::is_empty(carpetaDescarga));
    EXPECT_FALSE(ventana.acCancelar->isEnabled());
    // A window that is open and idle closes when asked.
    EXPECT_TRUE(ventana.close());
}

TEST_F(VentanaFormTest, CheckOnStartBoxWritesTheHostsSetting) {
    // The failing probe ends the check after two lines, leaving the window idle for the clicks.
    orva.Set(test::kIsAlive, {500, "text/plain", "no"});  // the check ends at once
    modelo.cbCheckOnStart = true;
    forms::TFActualizar ventana(modelo, [](const QUrl&) { return false; });
    // The box starts checked, so the first click writes false and the second true. The default
    // !marcado makes a missing key fail.
    EXPECT_TRUE(ventana.cbCheckOnStart->isChecked());
    ventana.show();
    ASSERT_TRUE(test::Esperar(
        [&] { return ventana.lvStatus->topLevelItemCount() == 2 && !ventana.Ocupado(); }));
    for (bool marcado : {false, true}) {
        QTest::mouseClick(ventana.cbCheckOnStart, Qt::LeftButton);
        EXPECT_EQ(ajustes.ReadBool("General", "KAPE", !marcado), marcado);
    }
    EXPECT_EQ(ventana.windowTitle(), "Actualizaciones Rizuru Software");
    EXPECT_EQ(ventana.Titulo->text(), "Actualizaciones en línea");
    EXPECT_EQ(ventana.acCancelar->toolTip(), "Cancela la descarga en curso ...");
}

TEST_F(VentanaFormTest, AnErrorThatLeavesTheCheckIsShownAndTheWindowStaysOpen) {
    // The conversion error surfaces as a message box instead of an exception, and the window stays
    // open with result 0.
    orva.SetResultado(kActualizaciones, "\"fecha=10/12/2026,major=1\"");  // does not convert
    forms::TFActualizar ventana(modelo, [](const QUrl&) { return false; });
    ventana.show();
    QMessageBox* aviso = nullptr;
    ASSERT_TRUE(test::Esperar([&] {
        aviso = test::VentanaVisible<QMessageBox>();
        return aviso && !ventana.Ocupado();
    }));
    EXPECT_FALSE(aviso->text().isEmpty());
    EXPECT_TRUE(ventana.isVisible());
    EXPECT_EQ(ventana.result(), 0);
    EXPECT_FALSE(ajustes.ReadString("KAPE", "Lastcheck", "").empty());
    // Closes the box so that it is not left visible for the next test's search for visible
    // windows.
    aviso->accept();
}

}  // namespace
}  // namespace vivi
