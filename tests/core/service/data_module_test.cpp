/*
 * Checks how the service finds and opens its databases. RutaBDSistema joins an optional server
 * address, a folder and a file name, and LeerUbicacionSistema reads that address and folder from
 * Vestora.ini. Small parsers check the minimum version and the local-access setting.
 * TFVivizodOvoData, built from a data folder, creates or opens the system databases and checks the
 * hotel database at start-up; each such test uses a fresh CarpetaServicio and reads the outcome
 * from flags, the log text or the database files left behind.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "build_info.h"

#include "support/carpeta_servicio.h"
#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/ini/ini_file.h"
#include "core/service/rutas_sistema.h"
#include "core/service/vivizodovo_data.h"
#include "support/test_db.h"

namespace vivi {
namespace {

using test::CarpetaServicio;

// One path case: the server address, the folder, the file and the expected database string.
struct CasoRuta {
    std::string ip, ruta, fichero, esperado;
};

class RutaBDSistemaTest : public testing::TestWithParam<CasoRuta> {};

TEST_P(RutaBDSistemaTest, JoinsServerFolderAndFile) {
    const auto& c = GetParam();
    EXPECT_EQ(RutaBDSistema({c.ip, c.ruta}, c.fichero), c.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, RutaBDSistemaTest,
    testing::Values(
        CasoRuta{"", "/srv/datos", "VSWS.SISTEMA.FDB", "/srv/datos/VSWS.SISTEMA.FDB"},
        CasoRuta{"0.0.0.0", "/srv/datos/", "VESTORA.SISTEMA.FDB", "/srv/datos/VESTORA.SISTEMA.FDB"},
        CasoRuta{"10.0.0.5", "C:\\Datos", "VSWS.SISTEMA.FDB", "10.0.0.5:C:\\Datos\\VSWS.SISTEMA.FDB"},
        CasoRuta{"10.0.0.5", "/srv/d", "VESTORA.SISTEMA.FDB", "10.0.0.5:/srv/d/VESTORA.SISTEMA.FDB"}),
    [](const auto& info) { return "Caso" + std::to_string(info.index); });

TEST(LeerUbicacionSistema, WithoutSistemaKeysUsesTheDataSubFolder) {
    CarpetaServicio c;
    // With no [Sistema] keys, the address is empty and the folder falls back to the data subfolder
    // of the given directory.
    const auto u = LeerUbicacionSistema(c.Datos() / "Vestora.ini", c.Datos());
    EXPECT_EQ(u.IPServidor, "");
    EXPECT_EQ(u.RutaBD, (c.Datos() / "data").string());

    TIniFile ini(c.Datos() / "Vestora.ini");
    ini.WriteString("Sistema", "IPServidor", "10.0.0.5");
    ini.WriteString("Sistema", "RutaBD", "C:\\Datos");
    const auto v = LeerUbicacionSistema(c.Datos() / "Vestora.ini", c.Datos());
    EXPECT_EQ(v.IPServidor, "10.0.0.5");
    EXPECT_EQ(v.RutaBD, "C:\\Datos");
}

// The product's file saved by a Windows editor: the mark is read past, [Sistema] first and
// a UTF-8 folder name count.
TEST(LeerUbicacionSistema, ReadsAFileWithAByteOrderMarkAndUtf8Text) {
    CarpetaServicio c;
    // A byte order mark, CRLF endings and a UTF-8 sequence in the folder name, which must come
    // back byte for byte.
    std::ofstream(c.Datos() / "Vestora.ini", std::ios::binary)
        << "\xEF\xBB\xBF[Sistema]\r\nIPServidor=10.0.0.5\r\nRutaBD=C:\\Recepci\xC3\xB3n\r\n";
    const auto u = LeerUbicacionSistema(c.Datos() / "Vestora.ini", c.Datos());
    EXPECT_EQ(u.IPServidor, "10.0.0.5");
    EXPECT_EQ(u.RutaBD, "C:\\Recepci\xC3\xB3n");
}

TEST(LeerVersionMinima, AcceptsOnlyFourIntegerParts) {
    const auto v = LeerVersionMinima("1.3.2.10");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->ToString(), "1.3.2.10");
    // Rejected: empty, three parts, a non-number part, an empty part, five parts and all letters.
    for (const char* malo : {"", "1.3.2", "1.3.2.x", "1..2.0", "1.3.2.0.5", "a.b.c.d"}) {
        EXPECT_FALSE(LeerVersionMinima(malo)) << malo;
    }
}

TEST(LeerAccesoLocal, TakesTheThreeValuesInAnyCaseAndNothingElse) {
    // The match ignores case and also takes the accented spelling, but refuses a trailing space or
    // any other value.
    const std::pair<const char*, std::optional<db::LocalAccess>> casos[] = {
        {"Automatico", db::LocalAccess::kAutomatic}, {"SERVIDOR", db::LocalAccess::kServer},
        {"embebido", db::LocalAccess::kEmbedded},    {"", std::nullopt},
        {"Autom\xC3\xA1tico", db::LocalAccess::kAutomatic}, {"Servidor ", std::nullopt},
        {"1", std::nullopt},
    };
    for (const auto& [texto, acceso] : casos) EXPECT_EQ(LeerAccesoLocal(texto), acceso) << texto;
}

TFVivizodOvoData::Opciones OpcionesDe(const CarpetaServicio& c) {
    // Both folder options point at the test's data folder.
    return {c.Datos(), c.Datos(), 4, 3};
}

TEST(TFVivizodOvoData, FreshDataFolderCreatesTheServiceSystemDatabaseWithItsConfigTable) {
    CarpetaServicio c;
    const auto ruta = c.Datos() / "data" / "VSWS.SISTEMA.FDB";
    {
        // A fresh folder has no hotel database and no product system database, so only the
        // service's own system database opens, created under data.
        TFVivizodOvoData datos(OpcionesDe(c));
        EXPECT_TRUE(datos.BDSistemaAbierta());
        EXPECT_FALSE(datos.BDSistemaVestoraAbierta());
        EXPECT_FALSE(datos.TerminacionSolicitada());
        EXPECT_FALSE(datos.Servicios().HayBaseDatosHotel());
        // Opened to check it and let go: start-up keeps no attachment of its own.
        auto monitor = db::Attachment::Attach(test::TestConnect(ruta));
        EXPECT_EQ(test::OtrasConexiones(monitor), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(ruta));
    auto bd = db::Attachment::Attach(test::TestConnect(ruta));
    db::Transaction tx(bd);
    db::Query q(tx);
    q.Add("SELECT COUNT(*) AS N FROM CONFIG");
    q.Open();
    EXPECT_EQ(q.get<int>("N"), 0);
    // Failing to open the product's system database is logged but does not end start-up.
    EXPECT_NE(c.TextoLog().find("No se puede abrir la base de datos de sistema de Vestora: "),
              std::string::npos);
}

TEST(TFVivizodOvoData, OpensTheProductSystemDatabaseWhereVestoraIniPutsIt) {
    CarpetaServicio c;
    const auto sistema = test::MakeDatabase(
        {std::filesystem::path(VIVI_SOURCE_DIR) / "schema/product_system.sql"});
    TIniFile ini(c.Datos() / "Vestora.ini");
    ini.WriteString("Sistema", "IPServidor", "0.0.0.0");
    ini.WriteString("Sistema", "RutaBD", sistema.parent_path().string());
    std::filesystem::rename(sistema, sistema.parent_path() / "VESTORA.SISTEMA.FDB");

    TFVivizodOvoData datos(OpcionesDe(c));
    EXPECT_TRUE(datos.BDSistemaVestoraAbierta());
    // The service's own system database is created beside the product's, in the same folder.
    EXPECT_TRUE(std::filesystem::exists(sistema.parent_path() / "VSWS.SISTEMA.FDB"));
}

TEST(TFVivizodOvoData, HotelDatabaseAtTheMinimumVersionStarts) {
    CarpetaServicio c;
    // A hotel database at exactly the minimum version is accepted.
    const auto hotel = c.BDHotel(VIVI_DB_VERSION_MIN);
    c.EscribirIni("DB Access", "BD", hotel.string());
    TFVivizodOvoData datos(OpcionesDe(c));
    EXPECT_FALSE(datos.TerminacionSolicitada());
    // The attachment of the version check is let go once start-up is done: nothing of the
    // service holds the file until a call needs it.
    {
        auto monitor = db::Attachment::Attach(test::TestConnect(hotel));
        EXPECT_EQ(test::OtrasConexiones(monitor), 0);
    }
    ASSERT_TRUE(datos.Servicios().HayBaseDatosHotel());
    // A lease from the hotel pool connects and answers Ping.
    auto lease = datos.Servicios().PoolHotel().Acquire();
    EXPECT_TRUE(lease->Ping());
}

TEST(TFVivizodOvoData, HotelDatabaseBelowTheMinimumLogsTheMinimumAndEndsStartUp) {
    CarpetaServicio c;
    c.EscribirIni("DB Access", "BD", c.BDHotel("0.9.9.9").string());
    TFVivizodOvoData datos(OpcionesDe(c));
    EXPECT_TRUE(datos.TerminacionSolicitada());
    // The log line carries level 2 and names the minimum version from the build.
    EXPECT_NE(c.TextoLog().find(std::string(", 2, No es posible iniciar el servicio. La versi") +
                                "\xF3" + "n m\xED" + "nima compatible de Vestora es: " +
                                VIVI_DB_VERSION_MIN),
              std::string::npos)
        << c.TextoLog();
}

TEST(TFVivizodOvoData, MissingHotelDatabaseLogsAndEndsStartUp) {
    CarpetaServicio c;
    c.EscribirIni("DB Access", "BD", (c.Datos() / "NOEXISTE.FDB").string());
    TFVivizodOvoData datos(OpcionesDe(c));
    EXPECT_TRUE(datos.TerminacionSolicitada());
    // A missing hotel database also ends start-up rather than letting the service run without it.
    EXPECT_NE(c.TextoLog().find(", 2, No se puede abrir la base de datos seleccionada: "),
              std::string::npos);
}

TEST(TFVivizodOvoData, SystemDatabaseThatCannotBeCreatedEndsStartUpAfterBoundedTries) {
    CarpetaServicio c;
    // A file in the way of the "data" folder: neither open nor create can succeed.
    std::ofstream(c.Datos() / "data") << "x";
    EXPECT_THROW(TFVivizodOvoData datos(OpcionesDe(c)), ArranqueFallido);
    EXPECT_NE(c.TextoLog().find(", 2, No se puede abrir la base de datos de sistema"),
              std::string::npos);
}

}  // namespace
}  // namespace vivi
