/*
 * Covers the comma-text split and join and the database list kept in the system storage's DATOS
 * section. The fixture stores values wrapped in stars and commits each one. The tests then check
 * how the settings object removes the stars, adds the default mark from the ini's ConexionDefecto
 * index, rebuilds an empty section from the legacy InterBase keys, and renumbers the entries on
 * save. They also check that a failed save changes nothing. The last group writes legacy DATOS
 * lines to the ini and checks how BaseDatosDefecto picks the server and folder, or throws
 * std::out_of_range.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "config_fixture.h"
#include "core/config/comma_text.h"

namespace vivi::test {
namespace {
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

struct CommaCase {
    const char* text;
    Lines items;
};

class CommaTextTest : public testing::TestWithParam<CommaCase> {};

TEST_P(CommaTextTest, Splits) { EXPECT_EQ(CommaTextSplit(GetParam().text), GetParam().items); }

// An empty field keeps its place, quotes keep blanks inside one item, a doubled quote inside
// quotes gives one quote, a trailing comma adds an empty last item, and empty text gives no items
// at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommaTextTest,
    testing::Values(CommaCase{"A,srv,C:\\a.fdb", {"A", "srv", "C:\\a.fdb"}},
                    CommaCase{",0.0.0.0,,1", {"", "0.0.0.0", "", "1"}},
                    CommaCase{"\"Mis Datos\",x", {"Mis Datos", "x"}},
                    CommaCase{"Mis Datos,x", {"Mis", "Datos", "x"}},  // a bare blank separates
                    CommaCase{"\"a\"\"b\",c", {"a\"b", "c"}}, CommaCase{"a,", {"a", ""}},
                    CommaCase{"", {}}));

TEST(CommaText, ANulEndsTheText) {
    // Found by fuzzing: a NUL used to stall the split, which then grew without end.
    using namespace std::string_literals;
    // The s suffix keeps the NUL inside the std::string; a plain literal would end at the NUL
    // before the split ever saw it.
    EXPECT_EQ(CommaTextSplit("a,b\0c,d"s), (Lines{"a", "b"}));
    EXPECT_EQ(CommaTextSplit("\0x"s), Lines{});
}

TEST(CommaText, JoinQuotesWhatNeedsItAndReadsBack) {
    const Lines items = {"HOTEL.FDB", "192.168.1.10", "C:\\Mis Datos\\HOTEL.FDB",
                         "",          "a\"b,c",       "1"};
    const std::string text = CommaTextJoin(items);
    // Only items with a blank, comma or quote are quoted, and their quotes are doubled: a"b,c
    // becomes "a""b,c". The empty item in the middle stays bare as ",,".
    EXPECT_EQ(text, "HOTEL.FDB,192.168.1.10,\"C:\\Mis Datos\\HOTEL.FDB\",,\"a\"\"b,c\",1");
    EXPECT_EQ(CommaTextSplit(text), items);
    // A lone empty item must be quoted, because bare empty text splits back to no items at all.
    EXPECT_EQ(CommaTextJoin({""}), "\"\"");
}

class DatabaseListTest : public ConfigTest {
  protected:
    // The system database starts empty, and it is the only storage WithSystem hands over.
    DatabaseListTest() : systemFile(EmptySystemDb()), system(systemFile) {}

    std::unique_ptr<TConfiguracion> WithSystem() { return Make(nullptr, &system.storage); }
    // Commits each row at once and starts a new transaction, so the settings object sees the row
    // and the fixture can keep writing.
    void Store(const std::string& name, const std::string& value) {
        system.Set("DATOS", name, value);
        system.transaction.Commit();
        system.transaction.Start();
    }

    fs::path systemFile;
    ConfigDb system;
};

// ConexionDefecto counts from zero: 1 picks the second entry, BD2, which gets ",1" appended once
// its stars are removed.
TEST_F(DatabaseListTest, StoredEntriesLoseTheirStarsAndTheDefaultIndexGetsTheMark) {
    Store("BD1", "*A,srv,C:\\a.fdb*");
    Store("BD2", "*B,srv,C:\\b.fdb*");
    Ini().WriteString("Operacion", "ConexionDefecto", "1");
    auto cfg = WithSystem();
    EXPECT_EQ(cfg->ListaBasesDatos(), (Lines{"BD1=A,srv,C:\\a.fdb", "BD2=B,srv,C:\\b.fdb,1"}));
    EXPECT_EQ(cfg->LeerConexionDefecto(), 1);
}

// Without ConexionDefecto the default index is -1. BD2 still ends in ",1" because the stored value
// itself carries it.
TEST_F(DatabaseListTest, WithoutDefaultIndexOnlyAStoredMarkRemains) {
    Store("BD1", "*A,srv,C:\\a.fdb*");
    Store("BD2", "*B,srv,C:\\b.fdb,1*");
    auto cfg = WithSystem();
    EXPECT_EQ(cfg->LeerConexionDefecto(), -1);
    EXPECT_EQ(cfg->ListaBasesDatos(), (Lines{"BD1=A,srv,C:\\a.fdb", "BD2=B,srv,C:\\b.fdb,1"}));
}

TEST_F(DatabaseListTest, ValueWithoutStarsKeepsItsCharactersAndEmptyValuesGo) {
    // A value with no stars is read as it is, while "**" leaves an empty value.
    Store("BD1", "A,srv,C:\\a.fdb");
    Store("BD2", "**");
    Store("BD3", "*C,srv,C:\\c.fdb*");
    Ini().WriteString("Operacion", "ConexionDefecto", "1");
    auto cfg = WithSystem();
    // The empty entry goes, and the next one takes its index (and the default mark).
    EXPECT_EQ(cfg->ListaBasesDatos(), (Lines{"BD1=A,srv,C:\\a.fdb", "BD3=C,srv,C:\\c.fdb,1"}));
}

// The rebuilt entry takes the file name of RutaBD as its name, IPServidorBD as its server and the
// full path, and is marked as the default. It is saved with stars, and each ini file that exists
// gets a copy with a "1" prefix.
TEST_F(DatabaseListTest, EmptySectionIsRebuiltFromTheLegacyKeysAndSaved) {
    TIniFile ini = Ini();
    ini.WriteString("InterBase", "IPServidorBD", "192.168.1.10");
    ini.WriteString("InterBase", "RutaBD", "C:\\Datos\\HOTEL.FDB");
    { std::ofstream(carpetas.datos + "/EnlaceA3.ini") << "[A3]\r\nX=1\r\n"; }
    auto cfg = WithSystem();
    EXPECT_EQ(cfg->ListaBasesDatos(), Lines{"BD1=HOTEL.FDB,192.168.1.10,C:\\Datos\\HOTEL.FDB,1"});
    EXPECT_EQ(ConfigDb::Committed(systemFile, "DATOS"),
              Lines{"BD1=*HOTEL.FDB,192.168.1.10,C:\\Datos\\HOTEL.FDB,1*"});
    EXPECT_TRUE(fs::exists(carpetas.datos + "/1Vestora.ini"));
    EXPECT_TRUE(fs::exists(carpetas.datos + "/1EnlaceA3.ini"));
    EXPECT_FALSE(fs::exists(carpetas.datos + "/1VivovivOZ.ini"));  // no source, no copy
    EXPECT_TRUE(log.service().empty());
}

TEST_F(DatabaseListTest, EmptySectionWithoutLegacyKeysGivesALocalEntryWithoutPath) {
    auto cfg = WithSystem();
    EXPECT_EQ(cfg->ListaBasesDatos(), Lines{"BD1=,0.0.0.0,,1"});
}

TEST_F(DatabaseListTest, PathWithABlankIsQuotedAndReadsBackAsOneItem) {
    Ini().WriteString("InterBase", "RutaBD", "C:\\Mis Datos\\HOTEL.FDB");
    auto cfg = WithSystem();
    const Lines list = cfg->ListaBasesDatos();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], "BD1=HOTEL.FDB,0.0.0.0,\"C:\\Mis Datos\\HOTEL.FDB\",1");
    // Item 2, the path, comes back whole and without its quotes.
    EXPECT_EQ(ItemAt(CommaTextSplit(ValueOf(list[0])), 2), "C:\\Mis Datos\\HOTEL.FDB");
    // Read again from the saved rows: the same list.
    auto again = WithSystem();
    EXPECT_EQ(again->ListaBasesDatos(), list);
}

// The names passed in are ignored: entries are renumbered BD1, BD2… in list order and saved with
// stars, replacing the old BD1.
TEST_F(DatabaseListTest, SaveRenumbersTheEntries) {
    Store("BD1", "*old,srv,/x.fdb*");
    auto cfg = WithSystem();
    cfg->GuardarBasesDatos({"BD7=A,srv,/a.fdb", "X=B,0.0.0.0,/b.fdb"});
    EXPECT_EQ(ConfigDb::Committed(systemFile, "DATOS"),
              (Lines{"BD1=*A,srv,/a.fdb*", "BD2=*B,0.0.0.0,/b.fdb*"}));
}

// The whole save is rolled back, so not even the first row, which fits, replaces the old BD1. The
// failure is logged once at level 2.
TEST_F(DatabaseListTest, FailedSaveKeepsTheStoredListAndIsLogged) {
    Store("BD1", "*old,srv,/x.fdb*");
    auto cfg = WithSystem();
    // OPTIONVALUE holds 500 characters: the second row cannot be written.
    cfg->GuardarBasesDatos({"BD1=A,srv,/a.fdb", "BD2=" + std::string(600, 'x')});
    EXPECT_EQ(ConfigDb::Committed(systemFile, "DATOS"), Lines{"BD1=*old,srv,/x.fdb*"});
    const auto lines = log.service();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].nivel, 2);
    // The storage reads the rows that are there.
    EXPECT_EQ(cfg->ListaBasesDatos(), Lines{"BD1=old,srv,/x.fdb"});
}

// The list lives only in the system storage, so an object made without one throws.
TEST_F(DatabaseListTest, ListWithoutSystemStorageFails) {
    auto cfg = Make();
    EXPECT_THROW(cfg->ListaBasesDatos(), std::exception);
}

// The sample's names and path contain blanks and a non-ASCII letter, and each still splits as one
// item.
TEST_F(DatabaseListTest, SampleEntriesKeepTheirQuotedItems) {
    ConfigDb sample(SampleSystemDb());
    auto cfg = Make(nullptr, &sample.storage);
    const Lines list = cfg->ListaBasesDatos();
    ASSERT_EQ(list.size(), 2u);
    const Lines first = CommaTextSplit(ValueOf(list[0]));
    EXPECT_EQ(first, (Lines{"Hotel Sol y Mar", "0.0.0.0",
                            "/var/lib/Rizuru Vururudorur/Vestora/data/HOTEL.FDB"}));
    EXPECT_EQ(CommaTextSplit(ValueOf(list[1]))[0], "Hotel Montaña");
}

// The name is also the suffix of the test's name.
struct DefaultDbCase {
    const char* name;
    Lines legacy;          // lines name=value of [DATOS]
    const char* conexion;  // [Operacion] ConexionDefecto, or nullptr
    const char* servidor;
    const char* carpeta;
    const char* error;  // the list-index error, or nullptr
};

class BaseDatosDefectoTest : public ConfigTest,
                             public testing::WithParamInterface<DefaultDbCase> {};

TEST_P(BaseDatosDefectoTest, FindsServerAndFolder) {
    const DefaultDbCase& c = GetParam();
    TIniFile ini = Ini();
    ini.WriteString("InterBase", "IPServidorBD", "ib-srv");
    ini.WriteString("InterBase", "RutaBD", "E:\\IB\\H.FDB");
    for (const std::string& line : c.legacy) {
        ini.WriteString("DATOS", NameOf(line), ValueOf(line));
    }
    if (c.conexion) ini.WriteString("Operacion", "ConexionDefecto", c.conexion);
    auto cfg = Make();
    std::string servidor, carpeta;
    // When an error is expected, only its text is checked, not the two outputs.
    if (c.error) {
        try {
            cfg->BaseDatosDefecto(servidor, carpeta);
            FAIL() << "no error";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        return;
    }
    cfg->BaseDatosDefecto(servidor, carpeta);
    EXPECT_EQ(servidor, c.servidor);
    EXPECT_EQ(carpeta, c.carpeta);
}

// IndexBeyondTheList asks for entry 3 of a one-entry list. TooFewItems has an entry with only name
// and server, so reading item 2, the path, fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, BaseDatosDefectoTest,
    testing::Values(
        DefaultDbCase{
            "FirstLine", {"BD1=*H,srv,C:\\d\\h.fdb*"}, nullptr, "srv", "C:\\d\\", nullptr},
        DefaultDbCase{"DefaultIndex",
                      {"BD1=*H,srv,C:\\d\\h.fdb*", "BD2=*K,other,/srv/k.fdb*"},
                      "1",
                      "other",
                      "/srv/",
                      nullptr},
        DefaultDbCase{"NoLegacyLines", {}, nullptr, "ib-srv", "E:\\IB\\", nullptr},
        DefaultDbCase{"IndexBeyondTheList",
                      {"BD1=*H,srv,C:\\d\\h.fdb*"},
                      "3",
                      "",
                      "",
                      "List index out of bounds (3)"},
        DefaultDbCase{
            "TooFewItems", {"BD1=*H,srv*"}, nullptr, "", "", "List index out of bounds (2)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vivi::test
