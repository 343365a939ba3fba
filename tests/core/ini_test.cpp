/*
 * Tests TIniFile, the INI reader and writer, and ServiceSettings, which reads the service's keys
 * through it. On reading, section and key names match without case and only the first section and
 * the first key of a name count. Each line is decoded on its own: UTF-8 when it is valid UTF-8,
 * otherwise Windows-1252, and a whole file in UTF-16 when it starts with a mark. A write replaces
 * a key in place or adds it, keeping the file's mark, line endings and encoding. Each IniTest test
 * writes its text into its own temporary folder first, then opens a TIniFile or ServiceSettings on
 * that path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/ini/ini_file.h"
#include "core/ini/service_settings.h"
#include "core/text/charset.h"
#include "support/temp_dir.h"

namespace vivi {
namespace {

// Reads in binary so CR LF pairs and non-ASCII bytes come back exactly as written, for
// byte-for-byte comparison with what a write left.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ASCII text as UTF-16 with its mark, little- or big-endian.
std::string Utf16(const std::string& ascii, bool little = true) {
    // The mark comes first, then two bytes per character, zero high byte; "Ab" little-endian gives
    // the mark, 'A', 0, 'b', 0, and big-endian gives the mark, 0, 'A', 0, 'b'. Only ASCII input
    // gives valid UTF-16 this way.
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

// Each test gets a fresh TempDir; Write always uses the name that ServiceSettings looks for in
// dir, so a ServiceSettings built on dir.path() reads the text just written.
class IniTest : public testing::Test {
  protected:
    std::filesystem::path Write(const std::string& text) {
        const auto p = dir.path() / "VivizodOvo.ini";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // whole before anything opens it; binary keeps "\r\n" as two bytes.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    test::TempDir dir;
};

TEST_F(IniTest, ReadsLikeAWindowsIniFile) {
    // The text mixes CR LF, spaces around the value, quotes, repeated names in other cases and a
    // Windows-1252 line, to check each rule of reading in one file.
    TIniFile ini(
        Write("; comment\r\n"
              "[Server]\r\n"
              "HttpPort = 9000 \r\n"
              "httpport=1\r\n"  // a second key of the same name is never seen
              "[db access]\r\n"
              "BD=\"srv:/data/HOTEL.FDB\"\r\n"
              "[SERVER]\r\n"
              "Other=2\r\n"  // a second section of the same name is never seen
              "[Reservas]\r\n"
              "MotivoAnulacion=Anulaci\xF3n autom\xE1tica\r\n"));
    // The names differ in case from the file, and " 9000 " is trimmed before parsing; the later
    // httpport=1 is ignored.
    EXPECT_EQ(ini.ReadInteger("server", "HTTPPORT", 8090), 9000);
    EXPECT_EQ(ini.ReadString("DB Access", "bd", ""), "srv:/data/HOTEL.FDB");
    // Other exists only in the second [SERVER] section, so the default comes back.
    EXPECT_EQ(ini.ReadString("Server", "Other", "none"), "none");
    EXPECT_EQ(ini.ReadString("Reservas", "MotivoAnulacion", ""),
              "Anulaci\xC3\xB3n autom\xC3\xA1tica");
    EXPECT_EQ(ini.ReadString("Missing", "Key", "def"), "def");
}

// One written value and what ReadInteger (default 42) and ReadBool (default false) must return for
// it.
struct NumberCase {
    const char* value;
    int integer;   // with default 42
    bool boolean;  // with default false
};

class IniNumberTest : public IniTest, public testing::WithParamInterface<NumberCase> {};

TEST_P(IniNumberTest, ReadsIntegersAndBooleans) {
    TIniFile ini(Write(std::string("[S]\nK=") + GetParam().value + "\n"));
    EXPECT_EQ(ini.ReadInteger("S", "K", 42), GetParam().integer);
    EXPECT_EQ(ini.ReadBool("S", "K", false), GetParam().boolean);
}

// Decimal and 0x or 0X hex are read; trailing text, an empty value, a bare "0x" or a number out of
// range give the default. "0xFFFFFFFF" fits in 32 bits and reads as its two's-complement value -1,
// while "0x100000000" needs 33 bits and falls back. ReadBool is true for any non-zero value read
// and false wherever ReadInteger fell back.
INSTANTIATE_TEST_SUITE_P(
    Values, IniNumberTest,
    testing::Values(NumberCase{"8080", 8080, true}, NumberCase{"0x1F90", 8080, true},
                    NumberCase{"0X1f90", 8080, true}, NumberCase{"-5", -5, true},
                    NumberCase{"0", 0, false}, NumberCase{"1", 1, true},
                    NumberCase{"yes", 42, false}, NumberCase{"12abc", 42, false},
                    NumberCase{"", 42, false}, NumberCase{"0x", 42, false},
                    NumberCase{"99999999999", 42, false}, NumberCase{"0xFFFFFFFF", -1, true},
                    NumberCase{"0x100000000", 42, false},
                    NumberCase{"0xFFFFFFFFFFFFFFFF", 42, false},
                    NumberCase{"-9999999999999999", 42, false}));

// How a file's bytes are read: a byte-order mark is read past, a line of valid UTF-8 is
// UTF-8 and any other line Windows-1252, in the same file if need be.
struct EncodingCase {
    // Becomes the test's name through the lambda at the end of the instantiation, so it holds only
    // letters, digits and underscores.
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    const char* value;  // UTF-8; nullptr: not found
};

class IniEncodingTest : public IniTest, public testing::WithParamInterface<EncodingCase> {};

TEST_P(IniEncodingTest, ReadsTheValueAsWritten) {
    const auto& c = GetParam();
    TIniFile ini(Write(c.file));
    // No case's expected value is "\x01", so getting it back means the key was not found.
    const auto v = ini.ReadString(c.section, c.key, "\x01");
    if (c.value)
        EXPECT_EQ(v, c.value);
    else
        EXPECT_EQ(v, "\x01");
}

// A mark is skipped only at the very start of the file; in BomOnlyAtTheHead it becomes part of the
// key name and HttpPort is not found. In the mixed files each line is judged on its own, so one
// file yields both UTF-8 and converted Windows-1252 values. Non-ASCII names match without case,
// and Windows-1252 names are converted before comparison with UTF-8 lookups. A ';' after a value
// stays in the value.
INSTANTIATE_TEST_SUITE_P(
    Files, IniEncodingTest,
    testing::Values(
        EncodingCase{"BomFirstSection", "\xEF\xBB\xBF[Server]\r\nHttpPort=9000\r\n", "Server",
                     "HttpPort", "9000"},
        EncodingCase{"BomThenComment", "\xEF\xBB\xBF; VivizodOvo\n[Server]\nHttpPort=9000\n",
                     "server", "httpport", "9000"},
        EncodingCase{"BomOnlyAtTheHead", "[Server]\n\xEF\xBB\xBFHttpPort=9000\n", "Server",
                     "HttpPort", nullptr},
        EncodingCase{"Utf8Value", "[Reservas]\nNombreClienteGenerico=Cliente gen\xC3\xA9rico Web\n",
                     "Reservas", "NombreClienteGenerico", "Cliente gen\xC3\xA9rico Web"},
        EncodingCase{"Cp1252Value", "[Reservas]\nNombreClienteGenerico=Cliente gen\xE9rico Web\n",
                     "Reservas", "NombreClienteGenerico", "Cliente gen\xC3\xA9rico Web"},
        EncodingCase{"BomAndCp1252Value", "\xEF\xBB\xBF[Reservas]\nMotivoAnulacion=Anulaci\xF3n\n",
                     "Reservas", "MotivoAnulacion", "Anulaci\xC3\xB3n"},
        EncodingCase{"MixedFileUtf8Line",
                     "[Reservas]\nMotivoAnulacion=Anulaci\xF3n\nEstadoReserva=\xE2\x82\xAC ok\n",
                     "Reservas", "EstadoReserva", "\xE2\x82\xAC ok"},
        EncodingCase{"MixedFileCp1252Line",
                     "[Reservas]\nMotivoAnulacion=Anulaci\xF3n \x80\nEstadoReserva=\xC3\xA9\n",
                     "Reservas", "MotivoAnulacion", "Anulaci\xC3\xB3n \xE2\x82\xAC"},
        EncodingCase{"Utf8NamesWithoutCase",
                     "[CATEGOR\xC3\x8D" "A]\nN\xC3\xBAmero=1\n", "categor\xC3\xAD" "a",
                     "N\xC3\x9AMERO", "1"},
        EncodingCase{"Cp1252NamesFromUtf8", "[Categor\xED" "a]\nN\xFAmero=2\n",
                     "Categor\xC3\xAD" "a", "N\xC3\xBAmero", "2"},
        EncodingCase{"Utf16LittleEndian", Utf16("[Server]\r\nHttpPort=9000\r\n"), "Server",
                     "HttpPort", "9000"},
        EncodingCase{"Utf16BigEndian", Utf16("[Server]\r\nHttpPort=9000\r\n", false), "Server",
                     "HttpPort", "9000"},
        EncodingCase{"CommentIsPartOfTheValue", "[Server]\nHttpPort=8443 ; comment\n", "Server",
                     "HttpPort", "8443 ; comment"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the service writes back keeps the file readable in its own encoding: the mark
// stays, the key goes into the first section, and the bytes are those of the file's
// encoding (Windows-1252 where the file is that, or plain ASCII, as the product's are).
TEST_F(IniTest, AWriteKeepsTheFilesMarkSectionsAndEncoding) {
    // before is the file's bytes; after is exactly what writing URL DS must leave.
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // A file with a mark, or whose lines are all valid UTF-8, gets the value in UTF-8; a
    // Windows-1252 file or a mixed one gets Windows-1252; a UTF-16 file stays UTF-16. A missing
    // [Server] is appended with the file's own line ending, and an existing key in another case is
    // replaced under the file's spelling.
    for (const Case& c : std::initializer_list<Case>{
             {"bom", "\xEF\xBB\xBF[Server]\r\nHttpPort=9000\r\n",
              "\xEF\xBB\xBF[Server]\r\nHttpPort=9000\r\nURL DS=\xC3\xA9\r\n"},
             {"utf-8", "[Reservas]\nMotivoAnulacion=Anulaci\xC3\xB3n\n",
              "[Reservas]\nMotivoAnulacion=Anulaci\xC3\xB3n\n[Server]\nURL DS=\xC3\xA9\n"},
             {"cp1252", "[Reservas]\nMotivoAnulacion=Anulaci\xF3n\n",
              "[Reservas]\nMotivoAnulacion=Anulaci\xF3n\n[Server]\nURL DS=\xE9\n"},
             {"mixed", "[Server]\nA=\xC3\xA9\nB=\xE9\n", "[Server]\nA=\xC3\xA9\nB=\xE9\nURL DS=\xE9\n"},
             {"key spelled in the file", "\xEF\xBB\xBF[server]\nurl ds=old\n",
              "\xEF\xBB\xBF[server]\nurl ds=\xC3\xA9\n"},
             {"utf-16", Utf16("[Server]\r\nHttpPort=9000\r\n"),
              Utf16("[Server]\r\nHttpPort=9000\r\nURL DS=\xE9\r\n")},
         }) {
        // Write overwrites the same path each time, so every case starts from its own bytes.
        const auto path = Write(c.before);
        TIniFile(path).WriteString("Server", "URL DS", "\xC3\xA9");
        EXPECT_EQ(ReadAll(path), c.after) << c.name;
        // A fresh TIniFile must read the bytes just written back as the same UTF-8 value, whatever
        // encoding they were written in.
        EXPECT_EQ(TIniFile(path).ReadString("Server", "URL DS", ""), "\xC3\xA9") << c.name;
    }
}

// The rejected list covers a lone Windows-1252 byte, truncated and overlong sequences, surrogate
// code points, values above the Unicode maximum, a five-byte lead and a stray continuation byte; a
// mark on its own is well-formed.
TEST(IsUtf8, AcceptsWellFormedTextOnly) {
    for (const char* ok : {"", "plain", "gen\xC3\xA9rico", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                           "\xEF\xBB\xBF"})
        EXPECT_TRUE(charset::IsUtf8(ok)) << ok;
    for (const char* bad : {"gen\xE9rico", "\xC3", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80",
                            "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xC3\xA9\x80"})
        EXPECT_FALSE(charset::IsUtf8(bad)) << bad;
}

// Only the day/month/year form with slashes is read; the ISO form, an empty value and a missing
// key all give the default.
TEST_F(IniTest, ReadsShortDatesAndFallsBackOnOtherForms) {
    TIniFile ini(Write("[R]\nA=31/05/2024\nB=2024-05-31\nC=\n"));
    const TDateTime def = EncodeDate(2000, 1, 1);
    EXPECT_EQ(ini.ReadDate("R", "A", def), EncodeDate(2024, 5, 31));
    EXPECT_EQ(ini.ReadDate("R", "B", def), def);
    EXPECT_EQ(ini.ReadDate("R", "C", def), def);
    EXPECT_EQ(ini.ReadDate("R", "D", def), def);
}

// Comments and blank lines are no keys; "101(Suite)" is a key of its own, not a duplicate of "101
// (Doble exterior)".
TEST_F(IniTest, ReadSectionListsKeyNamesInFileOrder) {
    TIniFile ini(
        Write("[NumerosHabitaciones]\n"
              "102  (Suite)=1\n"
              "101  (Doble exterior)=\n"
              "; not a key\n"
              "\n"
              "101(Suite)=x\n"
              "[Otra]\n"
              "X=1\n"));
    EXPECT_EQ(ini.ReadSection("numeroshabitaciones"),
              (std::vector<std::string>{"102  (Suite)", "101  (Doble exterior)", "101(Suite)"}));
    // A missing section gives an empty list, not an error.
    EXPECT_TRUE(ini.ReadSection("Missing").empty());
}

// The code is the text before the first two blanks followed by "("; one blank or none gives "", so
// does an empty code, and "A  (x)  (y)" shows the first match is taken.
TEST(CodigoClave, TakesTheTextBeforeTwoBlanksAndAParenthesis) {
    EXPECT_EQ(CodigoClave("DOB  (Habitaci\xC3\xB3n doble)"), "DOB");
    EXPECT_EQ(CodigoClave("101  (Doble exterior)"), "101");
    EXPECT_EQ(CodigoClave("101(Suite)"), "");
    EXPECT_EQ(CodigoClave("101 (Suite)"), "");
    EXPECT_EQ(CodigoClave("  (Suite)"), "");
    EXPECT_EQ(CodigoClave("A  (x)  (y)"), "A");
}

// A missing file reads as empty; the first write creates it with CR LF endings, since there is no
// file whose line ending could be kept.
TEST_F(IniTest, MissingFileReadsAsEmptyAndTheFirstWriteCreatesIt) {
    const auto path = dir.path() / "VivizodOvo.ini";
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Server", "HttpPort", 8090), 8090);
    EXPECT_TRUE(ini.ReadSection("Server").empty());
    ini.WriteString("Server", "URL DS", "https://10.0.0.1:8090/cloud/service/TVivizodOvo/");
    EXPECT_EQ(ReadAll(path),
              "[Server]\r\nURL DS=https://10.0.0.1:8090/cloud/service/TVivizodOvo/\r\n");
}

// The file is ASCII with "\n" endings, so the new key goes in as Windows-1252 after the last key
// of [Server], before the blank line.
TEST_F(IniTest, WriteReplacesTheValueAndKeepsEverythingElse) {
    const auto path = Write(
        "; settings\n"
        "[Server]\n"
        "HttpPort=8091\n"
        "StartTime=old\n"
        "\n"
        "[No-Ip]\n"
        "Host=x.example\n");
    TIniFile ini(path);
    // Replaces StartTime in place under the file's spelling, in the form day/month/year
    // hours:minutes:seconds.
    ini.WriteDateTime("server", "STARTTIME", EncodeDate(2024, 5, 31) + EncodeTime(9, 5, 0));
    ini.WriteString("Server", "URL DS", "u\xC3\xA9");
    ini.WriteString("Reservas", "EstadoReserva", "Posible");
    EXPECT_EQ(ReadAll(path),
              "; settings\n"
              "[Server]\n"
              "HttpPort=8091\n"
              "StartTime=31/05/2024 09:05:00\n"
              "URL DS=u\xE9\n"
              "\n"
              "[No-Ip]\n"
              "Host=x.example\n"
              "[Reservas]\n"
              "EstadoReserva=Posible\n");
    // The same object sees its own write.
    EXPECT_EQ(ini.ReadString("Server", "URL DS", ""), "u\xC3\xA9");
}

TEST_F(IniTest, AWriteTheSystemRefusesThrowsAndLeavesTheFile) {
    // Permission bits do not stop root, so the test cannot fail a write there.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    const auto path = Write("[Server]\nHttpPort=1\n");
    ::chmod(path.c_str(), 0444);
    TIniFile ini(path);
    // The read-only file makes the write throw, and the file stays byte for byte as it was.
    EXPECT_THROW(ini.WriteString("Server", "HttpPort", "2"), std::system_error);
    EXPECT_EQ(ReadAll(path), "[Server]\nHttpPort=1\n");
}

// Four writers, each with its own TIniFile, add 25 keys to their own sections while four readers
// share one object; every read must find HttpPort, so no reader sees a partly written file, and
// all 100 keys survive, so no write loses another's.
TEST_F(IniTest, ConcurrentWritersKeepEveryKeyAndReadersSeeWholeFiles) {
    const auto path = dir.path() / "VivizodOvo.ini";
    TIniFile ini(path);
    ini.WriteString("Server", "HttpPort", "8090");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            TIniFile own(path);  // a second object on the same file
            for (int i = 0; i < 25; ++i)
                own.WriteString("T" + std::to_string(t), "K" + std::to_string(i), "v");
        });
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // A failing ASSERT returns only from this lambda, ending this reader's loop; the
            // failure is still recorded.
            for (int i = 0; i < 50; ++i) ASSERT_EQ(ini.ReadInteger("Server", "HttpPort", 0), 8090);
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(ini.ReadSection("T" + std::to_string(t)).size(), 25u);
}

TEST_F(IniTest, AWriteIntoAMissingFolderThrows) {
    TIniFile ini(dir.path() / "missing" / "VivizodOvo.ini");
    // The folder is not created; the write throws instead.
    EXPECT_THROW(ini.WriteString("Server", "URL DS", "x"), std::system_error);
}

class ServiceSettingsTest : public IniTest {};

TEST_F(ServiceSettingsTest, EveryKeyHasItsDefaultWithoutAFile) {
    // The default of FechaAnularReservas is the current time, so the clock is fixed to compare it
    // exactly, and released afterwards so other tests see the real clock.
    clock::SetNowForTesting(ToTimePoint(EncodeDate(2024, 5, 31) + EncodeTime(9, 0, 0)));
    ServiceSettings s(dir.path());
    EXPECT_EQ(s.HttpPort(), 8090);
    EXPECT_EQ(s.BD(), "");
    EXPECT_EQ(s.AccesoLocal(), "Automatico");
    EXPECT_EQ(s.ServidorLocal(), "localhost");
    EXPECT_EQ(s.IntervaloServidorLocal(), 5);
    EXPECT_EQ(s.PaginasCache(), 1024);
    EXPECT_FALSE(s.HabilitarNoIp());
    EXPECT_EQ(s.NoIpHost(), "");
    EXPECT_EQ(s.NoIpUsuario(), "");
    EXPECT_EQ(s.NoIpPassword(), "");
    EXPECT_FALSE(s.AnularReservasNoPagadas());
    EXPECT_EQ(s.IntervaloAnularReservas(), 15);
    EXPECT_FALSE(s.AnularReservasSinIntentoPago());
    EXPECT_EQ(s.FechaAnularReservas(), EncodeDate(2024, 5, 31) + EncodeTime(9, 0, 0));
    EXPECT_EQ(s.MotivoAnulacion(), "Error en el pago de Darozav Avu.");
    EXPECT_FALSE(s.AsignarHabitacion());
    EXPECT_EQ(s.ClienteGenerico(), 0);
    EXPECT_EQ(s.NombreClienteGenerico(), "");
    EXPECT_EQ(s.EstadoReserva(), "No Confirmada");
    EXPECT_TRUE(s.TiposHabitaciones().empty());
    EXPECT_TRUE(s.NumerosHabitaciones().empty());
    clock::SetNowForTesting(std::nullopt);
    // Reading defaults never creates the file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "VivizodOvo.ini"));
}

// HttpPort comes in hex, AnularReservasSinIntentoPago=2 counts as true for being non-zero, and the
// Windows-1252 room type name must come back as UTF-8.
TEST_F(ServiceSettingsTest, ReadsEveryKeyFromTheFile) {
    Write(
        "[Server]\nHttpPort=0x1F90\n"
        "[DB Access]\nBD=192.168.1.2:C:\\Vestora\\HOTEL.FDB\nPaginasCache=4096\n"
        "AccesoLocal=Servidor\nServidorLocal=localhost/3051\nIntervaloServidorLocal=2\n"
        "[No-Ip]\nHabilitarNoIp=1\nHost=h.example\nUsuario=u\nPassword=p\n"
        "[Reservas]\nAnularReservasNoPagadas=1\nIntervaloAnularReservas=5\n"
        "AnularReservasSinIntentoPago=2\nFechaAnularReservas=01/03/2024\n"
        "MotivoAnulacion=Impago\nAsignarHabitacion=yes\nClienteGenerico=77\n"
        "NombreClienteGenerico=WEB\nEstadoReserva=Confirmada\n"
        "[TiposHabitaciones]\nDOB  (Habitaci\xF3n doble)=\n"
        "[NumerosHabitaciones]\n101  (Doble exterior)=\n102  (Suite)=\n");
    ServiceSettings s(dir.path());
    EXPECT_EQ(s.HttpPort(), 8080);
    EXPECT_EQ(s.BD(), "192.168.1.2:C:\\Vestora\\HOTEL.FDB");
    EXPECT_EQ(s.PaginasCache(), 4096);
    EXPECT_EQ(s.AccesoLocal(), "Servidor");
    EXPECT_EQ(s.ServidorLocal(), "localhost/3051");
    EXPECT_EQ(s.IntervaloServidorLocal(), 2);
    EXPECT_TRUE(s.HabilitarNoIp());
    EXPECT_EQ(s.NoIpHost(), "h.example");
    EXPECT_EQ(s.NoIpUsuario(), "u");
    EXPECT_EQ(s.NoIpPassword(), "p");
    EXPECT_TRUE(s.AnularReservasNoPagadas());
    EXPECT_EQ(s.IntervaloAnularReservas(), 5);
    EXPECT_TRUE(s.AnularReservasSinIntentoPago());
    EXPECT_EQ(s.FechaAnularReservas(), EncodeDate(2024, 3, 1));
    EXPECT_EQ(s.MotivoAnulacion(), "Impago");
    EXPECT_FALSE(s.AsignarHabitacion()) << "yes is not a number";
    EXPECT_EQ(s.ClienteGenerico(), 77);
    EXPECT_EQ(s.NombreClienteGenerico(), "WEB");
    EXPECT_EQ(s.EstadoReserva(), "Confirmada");
    EXPECT_EQ(s.TiposHabitaciones(), std::vector<std::string>{"DOB  (Habitaci\xC3\xB3n doble)"});
    EXPECT_EQ(s.NumerosHabitaciones(),
              (std::vector<std::string>{"101  (Doble exterior)", "102  (Suite)"}));
}

TEST_F(ServiceSettingsTest, StartWritesUrlAndTimeKeepingTheOtherKeys) {
    const auto path = Write("[Server]\nHttpPort=8100\n[DB Access]\nBD=/data/H.FDB\n");
    ServiceSettings s(dir.path());
    // Both setters write into [Server] of the same file; HttpPort and BD must survive them, and
    // IniServicio reads the file they wrote.
    s.SetUrlDS("https://10.0.0.1:8100/cloud/service/TVivizodOvo/");
    s.SetStartTime(EncodeDate(2024, 5, 31) + EncodeTime(3, 0, 5));
    EXPECT_EQ(s.HttpPort(), 8100);
    EXPECT_EQ(s.BD(), "/data/H.FDB");
    EXPECT_EQ(s.IniServicio().ReadString("Server", "StartTime", ""), "31/05/2024 03:00:05");
    EXPECT_EQ(s.IniServicio().ReadString("Server", "URL DS", ""),
              "https://10.0.0.1:8100/cloud/service/TVivizodOvo/");
}

}  // namespace
}  // namespace vivi
