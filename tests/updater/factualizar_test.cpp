/*
 * Drives the update-check model TFActualizar against the loopback fake service, with no window.
 * Each test sets per-path replies on FakeOrva and calls FormActivate, which runs a whole check
 * before returning. It then reads the status lines (text and icon number), the modal result, the
 * settings file and the saved installer. Questions are answered through OnPregunta. Download
 * progress and cancellation are driven from ProcesarMensajes, which the model calls while the
 * download runs.
 */
#include "updater/factualizar.h"

#include <gtest/gtest.h>

#include "fake_orva.h"

namespace vivi {
namespace {

using Lineas = std::vector<std::pair<std::string, int>>;

// Both paths end in the code "KAPE" given to app below. A test that changes the code asks for
// paths with no answer, and the fake replies 404 to those.
constexpr char kDatos[] = "/datasnap/rest/TORVA/GetDatosAPP/KAPE/";
constexpr char kActualizaciones[] = "/datasnap/rest/TORVA/GetActualizaciones/KAPE/";

// Members are built in declaration order, so orva and raiz exist before paths, dm and ventana take
// their folders from them.
struct VentanaTest : ::testing::Test {
    test::FakeOrva orva;
    test::TempDir raiz;
    // Downloads land under the first folder, raiz/user, as the silent test checks.
    TVistaPaths paths{{(raiz.path() / "user").string(), (raiz.path() / "common").string(), "", ""}};
    TdmORVAClient dm{orva.carpeta()};
    TFActualizar ventana{&dm, orva.carpeta(), &paths};
    TAplicacionORVA app{"KAPE", TVersion(1, 3, 0, 0)};
    TIniFile ajustes{raiz.path() / "ajustes.ini"};
    std::string ruta;
    // Counts how many times the model raised its question, through the handler set by Responder.
    int preguntas = 0;

    void SetUp() override {
        orva.Set(test::kIsAlive, {200, "text/plain", "ok"});
        orva.SetResultado(kDatos, "\"codigo=3,nombre=Kape,descripcion=x\"");
        Ofrecer(1, 4, 0, 12, "");
        orva.Set("/files/Setup.exe", {200, "application/octet-stream", std::string(300000, 'z')});
        // The report path embeds the installer URL with each ':' and '/' escaped, so "http:"
        // becomes "http%3A".
        orva.SetResultado("/datasnap/rest/TORVA/InsertLOG/d1/d2/sendUpdate%3A%3A" +
                              EscapeUrl(orva.UrlDescarga("Setup.exe")) + "/0/",
                          "true");
        ventana.Aplicacion = &app;
        ventana.Ajustes = &ajustes;
        ventana.RutaDescarga = &ruta;
        ventana.DatoLog1 = "d1";
        ventana.DatoLog2 = "d2";
    }
    static std::string EscapeUrl(const std::string& s) { return test::EscaparSegmento(s); }
    // target defaults to the general update query; the client test passes the per-client path
    // instead.
    void Ofrecer(int ma, int mi, int re, int bu, const std::string& notas,
                 const char* target = kActualizaciones) {
        orva.OfrecerActualizacion(target, orva.UrlDescarga("Setup.exe"), notas, ma, mi, re, bu);
    }
    // Pairs each status line's text with its icon number; continuation lines, such as the version
    // under "Última versión disponible:", carry -1.
    Lineas Estado() const {
        Lineas out;
        for (const auto& l : ventana.lvStatus()) out.emplace_back(l.Estado, l.Icono);
        return out;
    }
    // Yes and No press the matching button; any other value, such as 0, presses nothing, which
    // stands for closing the question without a button.
    void Responder(int boton) {
        ventana.OnPregunta = [this, boton](TFYesNoDialog& d) {
            ++preguntas;
            if (boton == TFYesNoDialog::mrYes) d.OKBtnClick();
            if (boton == TFYesNoDialog::mrNo) d.CancelBtnClick();
        };
    }
    // The last-check time is stored in the section named by the application code.
    std::string Lastcheck() const { return ajustes.ReadString("KAPE", "Lastcheck", ""); }
};

// The three lines with which each check that reaches the service begins.
const Lineas kInicio = {{"Comprobando conexión a Internet ...", 0},
                        {"Conectando con el servicio web O.R.V.A. Cloud ...", 0},
                        {"Buscando actualizaciones disponibles para Kape ...", 0}};

// a is taken by value, so the copy is extended and returned while the caller's list stays
// unchanged.
Lineas Con(Lineas a, const Lineas& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(VentanaTest, SameOrOlderVersionIsUpToDate) {
    // 1.100.0.0 is older than 2.0.0.0, although its packed number is larger.
    for (const TVersion& instalada : {TVersion(1, 4, 0, 12), TVersion(2, 0, 0, 0)}) {
        orva.EscribirIni("");
        Ofrecer(1, 100, 0, 0, "");
        app.Version = instalada;
        // For the 1.x install the offer goes back to exactly the installed version, so the two
        // passes cover an equal offer and an older one.
        if (instalada.Major == 1) Ofrecer(1, 4, 0, 12, "");
        ventana.FormActivate();
        EXPECT_EQ(Estado(), Con(kInicio, {{"La aplicación está al día:", 0},
                                          {"No hay actualizaciones más recientes", -1}}));
        EXPECT_FALSE(Lastcheck().empty());
        EXPECT_EQ(ventana.ModalResult(), 0);
        EXPECT_FALSE(ventana.Ocupado());
        // After the check, no program is left linked to the entry.
        EXPECT_EQ(app.Version.Programa, nullptr);
        EXPECT_EQ(ventana.ActualizacionActual(), nullptr);
    }
    EXPECT_EQ(app.Version.ToString(), "1.100.0.0");  // the entry now holds the newest offered
}

TEST_F(VentanaTest, PlainCheckOfAnotherApplicationStopsAfterConnecting) {
    // With code OTRA the program query hits a path with no answer, so the check stops after the
    // connecting line and writes no Lastcheck under OTRA.
    app.Codigo = "OTRA";
    ventana.FormActivate();
    EXPECT_EQ(Estado(), Lineas(kInicio.begin(), kInicio.begin() + 2));
    EXPECT_EQ(ajustes.ReadString("OTRA", "Lastcheck", ""), "");
}

TEST_F(VentanaTest, SilentCheckDownloadsReportsAndCloses) {
    // Silent mode downloads without asking: preguntas stays 0 although the handler would press No.
    ventana.Silencioso = true;
    Responder(TFYesNoDialog::mrNo);
    std::vector<TFilaProgreso> progreso;
    // Takes a copy of the progress row at each call, to check its final numbers after the row is
    // gone.
    ventana.ProcesarMensajes = [&] {
        if (ventana.FilaProgreso()) progreso.push_back(*ventana.FilaProgreso());
    };
    ventana.FormActivate();
    EXPECT_EQ(preguntas, 0);
    EXPECT_EQ(Estado(), Con(kInicio, {{"Última versión disponible:", 4},
                                      {"Kape 1.4.0.12", -1},
                                      {"Descargando actualización: " + orva.UrlDescarga("Setup.exe"), 5},
                                      {"Descarga completa", 0}}));
    // A completed download sets result 1 and leaves a close pending.
    EXPECT_EQ(ventana.ModalResult(), 1);
    EXPECT_TRUE(ventana.CierrePendiente());
    // The saved name carries the offered version: Setup.exe becomes "Setup 1.4.0.12.exe".
    EXPECT_EQ(ruta, (raiz.path() / "user/Rizuru Vururudorur/RUverivur/KAPE/Setup 1.4.0.12.exe").string());
    EXPECT_TRUE(std::filesystem::exists(ruta));
    ASSERT_FALSE(progreso.empty());
    // The last copy reads 300000 of 300000, the full size of the installer served in SetUp.
    EXPECT_EQ(progreso.back().Maximo, 300000);
    EXPECT_EQ(progreso.back().Posicion, 300000);
    EXPECT_FALSE(ventana.FilaProgreso().has_value());
    EXPECT_EQ(app.Version.ToString(), "1.4.0.12");
}

// Declining a plain check leaves result 0 and the window open. The second pass sets a client,
// which moves the query to the per-client path and ends with result 2 and a pending close.
TEST_F(VentanaTest, DecliningClosesOnlyAClientCheck) {
    Responder(TFYesNoDialog::mrNo);
    ventana.FormActivate();
    EXPECT_EQ(preguntas, 1);
    EXPECT_EQ(ventana.ModalResult(), 0);
    EXPECT_FALSE(ventana.CierrePendiente());

    TClienteORVA cliente{1234};
    ventana.Cliente = &cliente;
    app.Version = TVersion(1, 0, 0, 0);
    Ofrecer(1, 4, 0, 12, "", "/datasnap/rest/TORVA/GetActualizaciones2/KAPE/1234/");
    Responder(0);  // closed without a button
    ventana.FormActivate();
    EXPECT_EQ(Estado().front(),
              (std::pair<std::string, int>{"Buscando actualizaciones para el cliente 1234 ...", 0}));
    EXPECT_EQ(ventana.ModalResult(), 2);
    EXPECT_TRUE(ventana.CierrePendiente());
}

TEST_F(VentanaTest, TheQuestionShowsTheNotesOnlyWhenThereAreSome) {
    for (const std::string notas : {"", "http://h/notas.html"}) {
        Ofrecer(1, 4, 0, 12, notas);
        TFYesNoDialog visto;
        // The dialog is copied before Escape (key code 27) closes it, so its texts can be read
        // afterwards.
        ventana.OnPregunta = [&](TFYesNoDialog& d) { visto = d; d.FormKeyDown(27); };
        ventana.FormActivate();
        EXPECT_EQ(visto.Caption, "Actualizaciones Rizuru Software");
        EXPECT_EQ(visto.lbMensaje,
                  "Se ha encontrado una nueva versión de la aplicación disponible para instalar."
                  "\n\nÚltima versión disponible: Kape 1.4.0.12\n\n¿Desea descargar la "
                  "actualización?");
        EXPECT_EQ(visto.lbNovedadesVisible, !notas.empty());
        EXPECT_EQ(visto.WebBrowserURL, notas);
        // Put back the installed version, because the check replaced it with the offered one.
        app.Version = TVersion(1, 3, 0, 0);
    }
}

TEST_F(VentanaTest, NoUpdateAsksNothing) {
    // An empty string reply means no update, so nothing is asked even though Yes is ready.
    orva.SetResultado(kActualizaciones, "\"\"");
    Responder(TFYesNoDialog::mrYes);
    ventana.FormActivate();
    EXPECT_EQ(Estado(), Con(kInicio, {{"No hay actualizaciones disponibles", 0}}));
    EXPECT_EQ(preguntas, 0);
}

TEST_F(VentanaTest, ServiceDownOrFailingLeavesTheWindowOpen) {
    // A failing liveness probe stops the check at its first step with icon 1, and no Lastcheck is
    // written.
    orva.Set(test::kIsAlive, {500, "text/plain", "no"});
    ventana.FormActivate();
    EXPECT_EQ(Estado(), (Lineas{{"Comprobando conexión a Internet ...", 0},
                                {"¡No se puede conectar con el servicio de actualizaciones O.R.V.A.!", 1}}));
    EXPECT_EQ(Lastcheck(), "");

    // A bad reply to the program query: an error line, no check recorded, nothing left linked.
    TdmORVAClient otro(orva.carpeta());
    // A second model on the same fake, with the probe answering again and the program query
    // returning a body that is not JSON.
    TFActualizar v2(&otro, orva.carpeta(), &paths);
    v2.Aplicacion = &app;
    v2.Ajustes = &ajustes;
    orva.Set(test::kIsAlive, {200, "text/plain", "ok"});
    orva.Set(kDatos, {200, "application/json", "no es json"});
    v2.FormActivate();
    ASSERT_FALSE(v2.lvStatus().empty());
    EXPECT_EQ(v2.lvStatus().back().Icono, 1);
    EXPECT_EQ(Lastcheck(), "");
    EXPECT_EQ(app.Version.Programa, nullptr);
    EXPECT_FALSE(v2.Ocupado());
}

TEST_F(VentanaTest, ConversionErrorReachesTheHostAfterTheCleanUp) {
    // The reply's date has no time and its version fields are missing. EConvertError escapes
    // FormActivate, but only after the model is idle, Lastcheck is written and the program is
    // unlinked.
    orva.SetResultado(kActualizaciones, "\"fecha=10/12/2026,major=1\"");
    EXPECT_THROW(ventana.FormActivate(), EConvertError);
    EXPECT_FALSE(ventana.Ocupado());
    EXPECT_FALSE(Lastcheck().empty());
    EXPECT_EQ(app.Version.Programa, nullptr);
}

TEST_F(VentanaTest, CancelDuringTheDownloadSavesNothingAndStaysOpen) {
    // An installer of 8 MiB keeps the download running through many ProcesarMensajes calls.
    orva.Set("/files/Setup.exe", {200, "application/octet-stream", std::string(8 << 20, 'z')});
    Responder(TFYesNoDialog::mrYes);
    bool pulsado = false;
    ventana.ProcesarMensajes = [&] {
        // Refreshes Cancel's enabled state on each call before it is tested; Cancel is pressed
        // once, after bytes have arrived.
        ventana.acCancelarUpdate();
        if (!pulsado && ventana.FilaProgreso() && ventana.FilaProgreso()->Posicion > 0 &&
            ventana.acCancelarEnabled()) {
            pulsado = true;
            ventana.acCancelarExecute();
        }
    };
    ventana.FormActivate();
    EXPECT_TRUE(pulsado);
    const Lineas l = Estado();
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l.back(), (std::pair<std::string, int>{"Descarga cancelada", 1}));
    EXPECT_EQ(ventana.ModalResult(), 0);
    EXPECT_FALSE(ventana.FilaProgreso().has_value());
    EXPECT_TRUE(ruta.empty());
    // The download folder exists but is empty: the partial file was not kept.
    EXPECT_TRUE(std::filesystem::is_empty(raiz.path() / "user/Rizuru Vururudorur/RUverivur/KAPE"));
}

TEST_F(VentanaTest, FailingReportAfterTheDownloadKeepsTheWindowOpen) {
    // The report after the download fails with a JSON error body. Its text becomes the last line
    // with icon 1, the result stays 0, and the saved installer is kept.
    orva.Set("/datasnap/rest/TORVA/InsertLOG/d1/d2/sendUpdate%3A%3A" +
                 EscapeUrl(orva.UrlDescarga("Setup.exe")) + "/0/",
             {500, "application/json", "{\"error\":\"log caido\"}"});
    Responder(TFYesNoDialog::mrYes);
    ventana.FormActivate();
    EXPECT_EQ(Estado().back(), (std::pair<std::string, int>{"log caido", 1}));
    EXPECT_EQ(ventana.ModalResult(), 0);
    EXPECT_TRUE(std::filesystem::exists(ruta));
}

TEST_F(VentanaTest, CheckOnStartChoiceIsWritten) {
    // The choice is stored as a bool under General, with the application code as the key.
    ventana.cbCheckOnStart = true;
    ventana.cbCheckOnStartClick();
    EXPECT_TRUE(ajustes.ReadBool("General", "KAPE", false));
    ventana.cbCheckOnStart = false;
    ventana.cbCheckOnStartClick();
    EXPECT_FALSE(ajustes.ReadBool("General", "KAPE", true));
}

TEST(TextoVelocidad, UnitFollowsTheRate) {
    // The second argument divides the first: 3145728 over 2 is 1572864, which is 1.50 MB/s in
    // units of 1024. Exactly 1024 already reads as KB/s. A comma marks the decimals and two spaces
    // come before the unit.
    EXPECT_EQ(TextoVelocidad(1536, 1), "1,50  KB/s");
    EXPECT_EQ(TextoVelocidad(3145728, 2), "1,50  MB/s");
    EXPECT_EQ(TextoVelocidad(500, 1), "500,00  bytes/s");
    EXPECT_EQ(TextoVelocidad(1024, 1), "1,00  KB/s");
}

}  // namespace
}  // namespace vivi
