/*
 * Covers how the settings object reads its values. Made without storages, it reads only the first
 * group of ini keys (Sistema, DobleBufferPlanning, InterBase) and keeps its constructor values for
 * the rest. After MakeFull adds the hotel and system storages and the ini as the secondary source,
 * a full read takes table defaults or stored values, checks ranges, and creates the output
 * folders. The full read also logs each unreadable value at level 2 and gives it its default, and
 * it stops at the first storage that has no CONFIG table.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config_fixture.h"

namespace vivi::test {
namespace {
namespace fs = std::filesystem;

// AlturaCeldaPlanning is set to 12 in the ini, yet stays 15, which shows the full read did not
// run.
TEST_F(ConfigTest, WithoutStoragesOnlyTheFirstReadAndInterBaseKeysAreRead) {
    TIniFile ini = Ini();
    ini.WriteString("Sistema", "IPServidor", "192.168.1.10");
    ini.WriteString("Sistema", "RutaBD", "D:\\Datos");
    ini.WriteString("Sistema", "FechaInfoAdicional", "01/02/2026");
    ini.WriteString("Operacion", "DobleBufferPlanning", "0");
    ini.WriteString("InterBase", "IPServidorBD", "srv");
    ini.WriteString("InterBase", "RutaBD", "C:\\Datos\\HOTEL.FDB");
    ini.WriteString("Operacion", "AlturaCeldaPlanning", "12");

    auto cfg = Make();
    EXPECT_EQ(cfg->IPServidor, "192.168.1.10");
    EXPECT_EQ(cfg->RutaBD, "D:\\Datos");
    EXPECT_EQ(cfg->FechaInfoAdicional, "01/02/2026");
    EXPECT_FALSE(cfg->DobleBufferPlanning);
    EXPECT_EQ(cfg->IPServidorBD, "srv");
    EXPECT_EQ(cfg->RutaBDInterBase, "C:\\Datos\\HOTEL.FDB");
    // The full read did not happen: constructor values everywhere else.
    EXPECT_EQ(cfg->AlturaCeldaPlanning, 15);
    EXPECT_EQ(cfg->ColorRConfirmada, 0);
    EXPECT_EQ(cfg->ColorLetraHBloqueada, 0);
    EXPECT_EQ(cfg->ColorCeldaChannel, 0);
    EXPECT_EQ(cfg->Secuencia, "1");
    EXPECT_EQ(cfg->Ruta, "C:\\");
    EXPECT_TRUE(cfg->UsarAutenticacion);
    EXPECT_EQ(cfg->ColorFuenteFirmaPDF, 0);
    EXPECT_EQ(cfg->formato, "");
    EXPECT_TRUE(log.service().empty());
}

TEST_F(ConfigTest, MissingIniGivesTheDefaultsOfTheFirstRead) {
    auto cfg = Make();
    EXPECT_EQ(cfg->IPServidor, "");
    EXPECT_TRUE(cfg->DobleBufferPlanning);
    EXPECT_EQ(cfg->IPServidorBD, "0.0.0.0");
    EXPECT_EQ(cfg->RutaBDInterBase, "");
}

// Compare with the first-read test: Secuencia is "001" and UsarAutenticacion false here, against
// "1" and true from the constructor.
TEST_F(ConfigTest, FullReadOfEmptyTablesGivesTheTableDefaultsAndCreatesTheFolders) {
    ConfigDb hotel(EmptyHotelDb()), system(EmptySystemDb());
    auto cfg = MakeFull(hotel, system);

    EXPECT_EQ(cfg->ColorRConfirmada, 48128);
    EXPECT_EQ(cfg->ColorRNoConfirmada, 6868379);
    EXPECT_EQ(cfg->ColorRPosible, 16711935);
    EXPECT_EQ(cfg->ColorRCupo, 35516);
    EXPECT_EQ(cfg->ColorROcupada, 12320768);
    EXPECT_EQ(cfg->ColorRCupoOcupada, 25276);
    EXPECT_EQ(cfg->ColorRFacturada, 188);
    EXPECT_EQ(cfg->ColorHBloqueada, 15790320);
    EXPECT_EQ(cfg->ColorLetraRConfirmada, 15790320);
    EXPECT_EQ(cfg->ColorLetraHBloqueada, 188);
    EXPECT_EQ(cfg->ColorCeldaChannel, 6868379);
    EXPECT_EQ(cfg->ColorLetraChannel, 15790320);
    EXPECT_EQ(cfg->AlturaCeldaPlanning, 15);
    EXPECT_EQ(cfg->GrosorLineaDivisoria, 5);
    EXPECT_EQ(cfg->Secuencia, "001");
    EXPECT_FALSE(cfg->UsarAutenticacion);
    EXPECT_FALSE(cfg->UsarAutenticacionFacturas);
    EXPECT_EQ(cfg->ColorFuenteFirmaPDF, -16777208);
    EXPECT_EQ(cfg->TarifaEstandar, 1);
    EXPECT_EQ(cfg->IntervaloConsultaChannel, 30);
    EXPECT_EQ(cfg->GESVIPuerto_Lector, 5254);
    EXPECT_EQ(cfg->GESVIIP_Lector, "127.0.0.1");
    // Keys read with their current value as default keep what the constructor set.
    EXPECT_FALSE(cfg->CargosAutomaticos);
    EXPECT_TRUE(cfg->EliminarCargosPasados);
    EXPECT_EQ(cfg->IntervaloLectura, 30);
    EXPECT_TRUE(cfg->AplicarDtosTarifa);
    EXPECT_FALSE(cfg->UsarPermisos);
    EXPECT_FALSE(cfg->ActiveIBEvents);
    // Paths below the product's folders.
    EXPECT_EQ(cfg->formato, carpetas.datos + "/Formatos/Factura.rpt");
    EXPECT_EQ(cfg->EOH1_P2, carpetas.datos + "/Formatos/ListadoINE_EOH1_P2.rpt");
    EXPECT_EQ(cfg->ParteViajeFax, carpetas.datos + "/Formatos/ParteViaje2.rpt");
    EXPECT_EQ(cfg->PlantillaEmailReservas,
              carpetas.datos + "/Plantillas/PlantillaMail_VESTORA.html");
    EXPECT_EQ(cfg->EFacturasPath, carpetas.datos + "/eFactura");
    EXPECT_EQ(cfg->RutaImagenes, carpetas.documentosComunes);
    EXPECT_EQ(cfg->Ruta, carpetas.documentosComunes + "/Partes Guardia Civil");
    // The fixture created only the data folder, so both folders below are made by the full read.
    EXPECT_TRUE(fs::is_directory(carpetas.datos + "/eFactura"));
    EXPECT_TRUE(fs::is_directory(carpetas.documentosComunes + "/Partes Guardia Civil"));
    EXPECT_TRUE(cfg->Festivos().empty());
    EXPECT_TRUE(log.service().empty());
}

// Values come from three places: the hotel database, the system database (GESVI) and the ini
// (IDBOX, Varios).
TEST_F(ConfigTest, FullReadTakesTheStoredValues) {
    ConfigDb hotel(SampleHotelDb()), system(SampleSystemDb());
    hotel.Set("Operacion", "ColorRConfirmada", "255");
    // Booleans accept "yes" and "Y" as true and "n" as false, and "0,5" is read with a comma as
    // the decimal point.
    hotel.Set("Operacion", "PermitirOverbooking", "yes");
    hotel.Set("Operacion", "HabitacionesListas", "Y");
    hotel.Set("Operacion", "HabitacionesMovibles", "n");
    hotel.Set("Operacion", "HoraLimiteDefecto", "0,5");
    hotel.Set("Varios", "SerieFacturacionDef", "S2");
    hotel.Set("ChannelManager", "ChannelManager", "1");
    system.Set("GESVI", "Puerto_Lector", "6000");
    Ini().WriteString("IDBOX", "Enabled", "1");
    Ini().WriteString("Varios", "UltimoUsuario", "recepcion");

    auto cfg = MakeFull(hotel, system);
    EXPECT_EQ(cfg->ColorRConfirmada, 255);
    EXPECT_TRUE(cfg->PermitirOverbooking);
    EXPECT_TRUE(cfg->HabitacionesListas);
    EXPECT_FALSE(cfg->HabitacionesMovibles);
    EXPECT_DOUBLE_EQ(cfg->HoraLimiteDefecto, 0.5);
    EXPECT_EQ(cfg->SerieFacturacionDef, "S2");
    EXPECT_EQ(cfg->RegimenDefecto, "AD");  // from the sample
    EXPECT_EQ(cfg->ChannelManager, 1);
    EXPECT_EQ(cfg->GESVIPuerto_Lector, 6000);
    EXPECT_TRUE(cfg->IDBOXEnabled);
    EXPECT_EQ(cfg->UltimoUsuario, "recepcion");
    EXPECT_TRUE(log.service().empty());
}

struct Bound {
    const char* key;
    const char* stored;
    int expected;
};

// Each case writes one key to the ini's Operacion section. With empty tables, the ini that
// MakeFull sets as secondary is where the value comes from.
class ConfigBoundsTest : public ConfigTest, public testing::WithParamInterface<Bound> {};

TEST_P(ConfigBoundsTest, ValueOutsideItsRangeGivesTheDefault) {
    ConfigDb hotel(EmptyHotelDb()), system(EmptySystemDb());
    Ini().WriteString("Operacion", GetParam().key, GetParam().stored);
    auto cfg = MakeFull(hotel, system);
    const int value = std::string(GetParam().key) == "AlturaCeldaPlanning"
                          ? cfg->AlturaCeldaPlanning
                          : cfg->GrosorLineaDivisoria;
    EXPECT_EQ(value, GetParam().expected);
}

// The cases pin the edges. AlturaCeldaPlanning keeps 11 and 20 but turns 10, 25 and -3 into 15.
// GrosorLineaDivisoria keeps 3 and 7 but turns 2 and 8 into 5.
INSTANTIATE_TEST_SUITE_P(
    Planning, ConfigBoundsTest,
    testing::Values(Bound{"AlturaCeldaPlanning", "25", 15}, Bound{"AlturaCeldaPlanning", "11", 11},
                    Bound{"AlturaCeldaPlanning", "20", 20}, Bound{"AlturaCeldaPlanning", "10", 15},
                    Bound{"AlturaCeldaPlanning", "-3", 15}, Bound{"GrosorLineaDivisoria", "2", 5},
                    Bound{"GrosorLineaDivisoria", "3", 3}, Bound{"GrosorLineaDivisoria", "7", 7},
                    Bound{"GrosorLineaDivisoria", "8", 5}));

// Removing the rows between reads keeps the first read's values, because these keys fall back to
// their current value when there is no row.
TEST_F(ConfigTest, AbsentRowKeepsTheValueOfTheEarlierRead) {
    ConfigDb hotel(EmptyHotelDb()), system(EmptySystemDb());
    hotel.Set("CHAR", "CargosAutomaticos", "TRUE");
    hotel.Set("CHAR", "IntervaloLectura", "45");
    auto cfg = MakeFull(hotel, system);
    ASSERT_TRUE(cfg->CargosAutomaticos);
    hotel.Remove("CHAR", "CargosAutomaticos");
    hotel.Remove("CHAR", "IntervaloLectura");
    cfg->ReleerConfiguracion();
    EXPECT_TRUE(cfg->CargosAutomaticos);
    EXPECT_EQ(cfg->IntervaloLectura, 45);
}

// Three values cannot be read: "verde" as a color, "quizás" as a boolean, and 70000, which does
// not fit in 16 bits. Each gives its default, 48128, false or 0, and gets one log line. The good
// values after them, 123 and 77, are still taken.
TEST_F(ConfigTest, UnreadableValueGivesItsDefaultAndTheReadGoesOn) {
    ConfigDb hotel(EmptyHotelDb()), system(EmptySystemDb());
    hotel.Set("Operacion", "ColorRConfirmada", "verde");
    hotel.Set("Operacion", "ColorLetraRConfirmada", "123");
    hotel.Set("Operacion", "PermitirOverbooking", "quizás");
    hotel.Set("Operacion", "CambioSabanas", "70000");  // a 16-bit setting
    hotel.Set("ChannelManager", "ColorCeldaChannel", "77");
    auto cfg = MakeFull(hotel, system);

    EXPECT_EQ(cfg->ColorRConfirmada, 48128);
    EXPECT_EQ(cfg->ColorLetraRConfirmada, 123);
    EXPECT_FALSE(cfg->PermitirOverbooking);
    EXPECT_EQ(cfg->CambioSabanas, 0);
    EXPECT_EQ(cfg->ColorCeldaChannel, 77);
    const auto lines = log.service();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.nivel, 2);
        EXPECT_EQ(
            line.texto.rfind("Ha ocurrido alguna incidencia al leer el fichero VESTORA.INI:", 0),
            0u)
            << line.texto;
    }
    // The lines follow read order, so the first names the first bad value.
    EXPECT_NE(lines[0].texto.find("verde"), std::string::npos);
}

// The hotel storage is built by hand over a database that has no CONFIG table.
TEST_F(ConfigTest, HotelDatabaseWithoutConfigEndsTheFullReadWithOneLogLine) {
    ConfigDb system(EmptySystemDb());
    auto bare =
        db::Attachment::Attach(TestConnect(MakeDatabaseFromSql("CREATE TABLE X (A INTEGER);")));
    db::Transaction t(bare);
    ConfigStorage storage(&t);
    Ini().WriteString("Operacion", "AlturaCeldaPlanning", "12");

    auto cfg = Make();
    cfg->SetDBStorage(&storage);
    cfg->SetAPPStorage(&system.storage);
    cfg->UsarIniPropioComoSecundario();
    cfg->ReleerConfiguracion();

    const auto lines = log.service();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].nivel, 2);
    EXPECT_EQ(
        lines[0].texto.rfind("Ha ocurrido alguna incidencia al leer el fichero VESTORA.INI: ", 0),
        0u);
    // The read stopped at the missing table, so even the ini's 12 for AlturaCeldaPlanning never
    // applied.
    EXPECT_EQ(cfg->ColorRConfirmada, 0);      // not reached
    EXPECT_EQ(cfg->AlturaCeldaPlanning, 15);  // not reached
}

// Each section of holidays becomes a name with its comma-text values. The sample already holds
// Nacionales with 9 values and Málaga with 2, and Local makes a third.
TEST_F(ConfigTest, HolidaysAreCommaTextsByName) {
    ConfigDb hotel(EmptyHotelDb()), system(SampleSystemDb());
    system.Set("Festivos", "Local", "a,b,c");
    auto cfg = MakeFull(hotel, system);
    const auto& festivos = cfg->Festivos();
    ASSERT_EQ(festivos.size(), 3u);
    bool found = false;
    for (const auto& f : festivos) {
        if (f.nombre == "Local") {
            EXPECT_EQ(f.valores, (std::vector<std::string>{"a", "b", "c"}));
            found = true;
        }
        if (f.nombre == "Nacionales") {
            EXPECT_EQ(f.valores.size(), 9u);
        }
        if (f.nombre == "Málaga") {
            EXPECT_EQ(f.valores.size(), 2u);
        }
    }
    EXPECT_TRUE(found);
}

// Called without an object, it appends the section's rows as name=value lines after what the
// vector already holds, and appends nothing for a section with no rows.
TEST_F(ConfigTest, SectionWithoutRowsAppendsNothing) {
    ConfigDb system(SampleSystemDb());
    std::vector<std::string> lines = {"keep"};
    TConfiguracion::LeerSeccionConfig(system.storage, "Nada", lines);
    EXPECT_EQ(lines, std::vector<std::string>{"keep"});
    TConfiguracion::LeerSeccionConfig(system.storage, "GESVI", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"keep", "Enabled=FALSE"}));
}

}  // namespace
}  // namespace vivi::test
