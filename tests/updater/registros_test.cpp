/*
 * Tests the updater's record readers and its installer download. CargarActualizacion and
 * TPrograma::CargarPrograma fill their fields from comma-text key=value items. NombreDescarga
 * names the saved installer from its address and version, and StrToDateTime parses dates.
 * Descargar saves the installer in a per-user folder, reports through OnEstado as (text, kind)
 * pairs and honours CancelarDescarga.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/config/comma_text.h"
#include "fake_orva.h"
#include "updater/descarga.h"
#include "updater/idhttp_descarga.h"
#include "updater/programa.h"

namespace vivi {
namespace {

TEST(RegistroActualizacion, LoadsFieldsAndNamesTheInstaller) {
    TActualizacion a;
    // Quoting the date item keeps its blank; unquoted, the blank would end the item.
    CargarActualizacion(a, CommaTextSplit("\"fecha=10/12/2026 09:30:00\","
                                          "urlInstalacion=https://h/dl/Setup.exe,"
                                          "major=1,minor=4,release=0,build=12"));
    EXPECT_DOUBLE_EQ(a.Fecha, EncodeDate(2026, 12, 10) + EncodeTime(9, 30, 0));
    EXPECT_EQ(a.URLInstalador, "https://h/dl/Setup.exe");
    // An empty concatenation proves that all three addresses stay unset.
    EXPECT_EQ(a.URLActualizacion + a.URLInstruccionesActualizacion + a.URLInstruccionesInstalacion,
              "");
    EXPECT_EQ(NombreDescarga(a), "Setup 1.4.0.12.exe");
}

// Loading stops at the exception, but fields set before it keep their values. Build, never
// reached, stays 0.
TEST(RegistroActualizacion, ConversionErrorsKeepTheFieldsBefore) {
    TActualizacion a;
    EXPECT_THROW(CargarActualizacion(a, CommaTextSplit("fecha=01/02/2026,urlInstalacion=x,"
                                                       "major=3,minor=1,release=2")),
                 EConvertError);
    EXPECT_EQ(a.URLInstalador, "x");
    EXPECT_EQ(a.Major, 3);
    EXPECT_EQ(a.Release, 2);
    EXPECT_EQ(a.Build, 0);
    // Rejects an empty text, the ISO layout, day 32, hour 25, and a negative hour or minute.
    for (const char* fecha : {"", "2026-02-01", "32/01/2026", "01/02/2026 25:00",
                              "01/02/2026 -1:00", "01/02/2026 10:-5"}) {
        EXPECT_THROW(StrToDateTime(fecha), EConvertError) << fecha;
    }
}

// Year 50 keeps its day and time through a round trip, and DateTimeToStr pads the year to four
// digits.
TEST(RegistroActualizacion, TimeOfADateBefore1900KeepsItsDay) {
    const TDateTime v = StrToDateTime("01/02/0050 02:10");
    int y, m, d, h, n, s, z;
    DecodeDate(v, y, m, d);
    DecodeTime(v, h, n, s, z);
    EXPECT_EQ(std::vector<int>({y, m, d, h, n, s}), std::vector<int>({50, 2, 1, 2, 10, 0}));
    EXPECT_EQ(DateTimeToStr(v), "01/02/0050 02:10:00");
}

// An unquoted blank ends the item, so the name becomes "Front". Keys match in any letter case, and
// a later duplicate "nombre" does not replace the first. A record without "codigo" throws, and a
// single leading '+' is the only sign form accepted.
TEST(Programa, BlanksSeparateItemsUnlessQuoted) {
    TPrograma p;
    p.CargarPrograma(CommaTextSplit("codigo=7,nombre=Front Desk"));
    EXPECT_EQ(p.nombre, "Front");
    p.CargarPrograma(CommaTextSplit("CODIGO=8,\"nombre=Front Desk\",descripcion=x,nombre=y"));
    EXPECT_EQ(p.codigo, 8);
    EXPECT_EQ(p.nombre, "Front Desk");
    EXPECT_EQ(p.descripcion, "x");
    EXPECT_THROW(p.CargarPrograma(CommaTextSplit("nombre=z")), EConvertError);
    for (const char* codigo : {"codigo=+-5", "codigo=+", "codigo=--5", "codigo=5 "})
        EXPECT_THROW(p.CargarPrograma(CommaTextSplit(std::string("\"") + codigo + "\"")),
                     EConvertError)
            << codigo;
    p.CargarPrograma(CommaTextSplit("codigo=+9"));
    EXPECT_EQ(p.codigo, 9);
}

// Each occurrence of the extension is removed from the stem before the version is added, and
// "my.exe.setup.exe" gives "my.setup". A name without an extension gets no suffix, and the "c:"
// prefix is dropped. URLEncode escapes blanks, quotes and the UTF-8 bytes of "ñ", but leaves an
// existing "%20" as it is.
TEST(NombreDescarga, DropsEveryOccurrenceOfTheExtension) {
    struct Caso {
        const char* url;
        const char* nombre;
    };
    for (const Caso& c : {Caso{"http://h/tool.exe.exe", "tool 2.0.0.0.exe"},
                          Caso{"http://h/my.exe.setup.exe", "my.setup 2.0.0.0.exe"},
                          Caso{"http://h/files/instalador", "instalador 2.0.0.0"},
                          Caso{"c:setup.msi", "setup 2.0.0.0.msi"}}) {
        TActualizacion a;
        a.Major = 2;
        a.URLInstalador = c.url;
        EXPECT_EQ(NombreDescarga(a), c.nombre) << c.url;
    }
    EXPECT_EQ(URLEncode("http://h/a b/ñ%20\"x\""), "http://h/a%20b/%C3%B1%20%22x%22");
}

// Reads the whole file in binary mode, so the byte comparison sees exactly what was written.
std::string Leer(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct DescargaTest : ::testing::Test {
    test::FakeOrva orva;
    test::TempDir raiz;
    TVistaPaths paths{{(raiz.path() / "user").string(), (raiz.path() / "common").string(), "", ""}};
    TPrograma programa;
    TIdHTTPDescarga http;
    TActualizacion a;
    std::vector<std::pair<std::string, int>> lineas;
    std::filesystem::path carpeta = raiz.path() / "user/Rizuru Vururudorur/RUverivur/KAPE";

    void SetUp() override {
        programa.Aplicacion = "KAPE";
        a.Programa = &programa;
        a.IdHTTP = &http;
        a.OnEstado = [this](const std::string& t, std::int16_t k) { lineas.emplace_back(t, k); };
        a.Major = 1, a.Minor = 3, a.Release = 2, a.Build = 0;
        a.URLInstalador = orva.UrlDescarga("Setup.exe");
    }
};

// The old copy of the same name is overwritten with the 70000 new bytes. A single status line of
// kind 0 is reported, and the matching folder under the common root is created too.
TEST_F(DescargaTest, SavesTheInstallerReplacingAnOldCopy) {
    orva.Set("/files/Setup.exe", {200, "application/octet-stream", std::string(70000, 'x')});
    std::filesystem::create_directories(carpeta);
    std::ofstream(carpeta / "Setup 1.3.2.0.exe") << "viejo";
    std::string ruta;
    ASSERT_TRUE(Descargar(a, &ruta, paths));
    EXPECT_EQ(ruta, (carpeta / "Setup 1.3.2.0.exe").string());
    EXPECT_EQ(Leer(ruta), std::string(70000, 'x'));
    EXPECT_EQ(lineas, (std::vector<std::pair<std::string, int>>{{"Descarga completa", 0}}));
    EXPECT_TRUE(std::filesystem::exists(raiz.path() / "common/Rizuru Vururudorur/RUverivur/KAPE"));
}

// The missing file and the reply set for Roto.exe both fail. `ruta` keeps its text, two status
// lines arrive (kind 1, then -1), and the folder is left empty.
TEST_F(DescargaTest, FailedTransfersSaveNothing) {
    orva.Set("/files/Roto.exe", {200, "", "", true});
    for (const char* archivo : {"Falta.exe", "Roto.exe"}) {
        lineas.clear();
        a.URLInstalador = orva.UrlDescarga(archivo);
        std::string ruta = "sin tocar";
        EXPECT_FALSE(Descargar(a, &ruta, paths)) << archivo;
        EXPECT_EQ(ruta, "sin tocar");
        ASSERT_EQ(lineas.size(), 2u);
        EXPECT_EQ(lineas[0], (std::pair<std::string, int>{"Error descargando actualización:", 1}));
        EXPECT_EQ(lineas[1].second, -1);
        EXPECT_TRUE(std::filesystem::is_empty(carpeta)) << archivo;
    }
}

// A 4 MiB body (4 << 20 = 4194304 bytes) is large enough for the transfer to raise progress
// events.
TEST_F(DescargaTest, CancellingDuringOrAfterTheTransferSavesNothing) {
    orva.Set("/files/Setup.exe", {200, "application/octet-stream", std::string(4 << 20, 'y')});
    // During: the first progress event presses cancel; the transfer is cut off.
    http.OnWork = [this](TWorkMode, std::int64_t) { CancelarDescarga(a); };
    EXPECT_FALSE(Descargar(a, nullptr, paths));
    EXPECT_EQ(lineas, (std::vector<std::pair<std::string, int>>{{"Descarga cancelada", 1}}));
    // The cancel flag is still set after Descargar returns.
    EXPECT_TRUE(a.Cancelar);
    // After: the transfer has ended when the cancellation arrives.
    lineas.clear();
    // Removing the progress handler leaves only the end-of-transfer event to press cancel.
    http.OnWork = nullptr;
    http.OnWorkEnd = [this](TWorkMode) { CancelarDescarga(a); };
    EXPECT_FALSE(Descargar(a, nullptr, paths));
    EXPECT_EQ(lineas, (std::vector<std::pair<std::string, int>>{{"Descarga cancelada", 1}}));
    EXPECT_TRUE(std::filesystem::is_empty(carpeta));
}

}  // namespace
}  // namespace vivi
