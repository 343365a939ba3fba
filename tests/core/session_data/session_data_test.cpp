/*
 * Tests the session module, which opens the system database named by the ini file in the data
 * folder and, on request, a hotel database. Each test builds a temporary data folder, writes
 * [Sistema] keys and copies sample databases into it. It then creates a module through Make and
 * checks what the module opened, the lines it logged and the settings it completed. The last tests
 * check three more things: work a module leaves uncommitted when destroyed is rolled back, two
 * modules hold separate transactions, and an entry of the system database's list opens through
 * AbrirBD.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "core/config/comma_text.h"
#include "core/db/attachment.h"
#include "core/db/error.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/ini/ini_file.h"
#include "core/session_data/vivizodovo_session_data.h"
#include "support/product_db.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace vivi::test {
namespace {
namespace fs = std::filesystem;

class SessionDataTest : public testing::Test {
  protected:
    // Only the data folder is created; the docs folder and every system database folder are left
    // to each test, so a test that places nothing finds them missing.
    SessionDataTest() {
        carpetas_.datos = (dir_.path() / "data").string();
        carpetas_.documentosComunes = (dir_.path() / "docs").string();
        fs::create_directories(carpetas_.datos);
    }
    // Builds a new TIniFile over the data folder's ini on each call, so each write goes through
    // its own object and a module made afterwards reads it.
    TIniFile Ini() const { return TIniFile(carpetas_.datos + "/Vestora.ini"); }
    // The product's system database in `folder`, named as the product names it.
    void PlaceSystemDb(const fs::path& folder) {
        fs::create_directories(folder);
        // copy_file with default options throws if the target exists, so each folder gets the
        // database at most once per test.
        fs::copy_file(SampleSystemDb(), folder / "VESTORA.SISTEMA.FDB");
    }
    void PointIniAt(const fs::path& folder, const std::string& server = "") {
        Ini().WriteString("Sistema", "IPServidor", server);
        Ini().WriteString("Sistema", "RutaBD", folder.string());
    }
    // Each call gives an independent module that shares the fixture's logger, so the lines of
    // every module made in one test add up in log_.
    std::unique_ptr<TVivizodOvoSessionData> Make() {
        return std::make_unique<TVivizodOvoSessionData>(log_, carpetas_);
    }
    // Reads through an attachment and transaction of its own, apart from any module, so it sees
    // only what a module has committed.
    static std::string NombreTemporada(const fs::path& db, int code) {
        auto a = db::Attachment::Attach(TestConnect(db));
        db::Transaction t(a);
        db::Query q(t);
        q.Add("SELECT TEMPORADA FROM TEMPORADA WHERE TEMPORADA_ = :C").SetInteger("C", code);
        q.Open();
        return q.get<std::string>("TEMPORADA");
    }
    // Reuses the module's query: Close and Clear drop any earlier statement and result first.
    // Nothing is committed here, so the change stays in the module's transaction until Commit.
    static void Rename(TVivizodOvoSessionData& data, int code, const std::string& name) {
        db::Query& q = data.IBQuery();
        q.Close();
        q.Clear();
        q.Add("UPDATE TEMPORADA SET TEMPORADA = :N WHERE TEMPORADA_ = :C");
        q.SetString("N", name).SetInteger("C", code);
        q.Execute();
    }

    TempDir dir_;
    CarpetasProducto carpetas_;
    RecordingLogger log_;
};

TEST_F(SessionDataTest, MissingSystemDatabaseGivesOneLogLine) {
    // The folder is never created, so the system database is missing rather than unreadable.
    PointIniAt(dir_.path() / "nowhere");
    auto data = Make();
    EXPECT_FALSE(data->BDSistemaAbierta());
    EXPECT_EQ(log_.service(),
              (std::vector<RecordingLogger::Line>{
                  {2, "No existe la base de datos de sistema. Ejecute Vestora para recrearla."}}));
    // Without a system database there is no list to read, and asking for it throws.
    EXPECT_THROW(data->Configuracion().ListaBasesDatos(), std::exception);
}

TEST_F(SessionDataTest, UnreadableSystemDatabaseGivesTwoLogLines) {
    const fs::path folder = dir_.path() / "broken";
    fs::create_directories(folder);
    // The file exists, so the missing-file line is not logged, but its content is no database. The
    // open fails, and the engine's own reason follows as a second line whose text is only checked
    // to be non-empty.
    std::ofstream(folder / "VESTORA.SISTEMA.FDB") << std::string(16384, 'x');
    PointIniAt(folder);
    auto data = Make();
    EXPECT_FALSE(data->BDSistemaAbierta());
    const auto lines = log_.service();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              (RecordingLogger::Line{2, "No se puede abrir la base de datos de sistema."}));
    EXPECT_EQ(lines[1].nivel, 2);
    EXPECT_FALSE(lines[1].texto.empty());
}

TEST_F(SessionDataTest, SystemDatabaseNameFromTheIni) {
    const fs::path folder = dir_.path() / "sys";
    PlaceSystemDb(folder);
    // Both servers give the same plain path; the shared log is checked after the loop, so neither
    // module may log anything.
    for (const char* server : {"", "0.0.0.0"}) {
        PointIniAt(folder, server);
        auto data = Make();
        EXPECT_TRUE(data->BDSistemaAbierta()) << server;
        EXPECT_EQ(data->NombreBDSistema(), (folder / "VESTORA.SISTEMA.FDB").string());
    }
    EXPECT_TRUE(log_.service().empty());
}

TEST_F(SessionDataTest, WithoutAnyKeysTheSystemDatabaseIsInTheDataFolder) {
    // No ini is written: the module falls back to a folder named data inside the data folder, and
    // IPServidor reads as 0.0.0.0.
    PlaceSystemDb(carpetas_.datos + "/data");
    auto data = Make();
    EXPECT_EQ(data->NombreBDSistema(), carpetas_.datos + "/data/VESTORA.SISTEMA.FDB");
    EXPECT_TRUE(data->BDSistemaAbierta());
    EXPECT_EQ(data->Configuracion().IPServidor, "0.0.0.0");
    EXPECT_EQ(data->Configuracion().ListaBasesDatos().size(), 2u);
}

TEST_F(SessionDataTest, MissingHotelDatabaseGivesOneLineNamingServerAndPath) {
    PlaceSystemDb(dir_.path() / "sys");
    PointIniAt(dir_.path() / "sys");
    auto data = Make();
    // A path under a folder that does not exist, so the open fails on the missing file.
    const std::string path = (dir_.path() / "missing" / "HOTEL.FDB").string();
    data->AbrirBD("0.0.0.0", path, "1");
    EXPECT_FALSE(data->BDAbierta());
    const auto lines = log_.service();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].nivel, 2);
    // rfind from position 0 matches only at the start, so this checks that the line begins with
    // server, colon, path and ": ", followed by the engine's reason.
    EXPECT_EQ(lines[0].texto.rfind("Error abriendo BD 0.0.0.0:" + path + ": ", 0), 0u)
        << lines[0].texto;
    // The call's first statement fails as on a closed database.
    EXPECT_THROW(data->IBQuery(), db::DbError);
    data->UsuarioActual().LOGIN = "admin";
    data->UsuarioActual().PASS = "admin";
    // Validating a user needs the hotel database, so it throws as the query does.
    EXPECT_THROW(data->UsuarioActual().ValidarUsuario(), db::DbError);
    EXPECT_EQ(data->Configuracion().ColorRConfirmada, 0);  // settings not completed
}

TEST_F(SessionDataTest, OpenedHotelDatabaseCompletesTheSettingsAndChecksUsers) {
    PlaceSystemDb(dir_.path() / "sys");
    PointIniAt(dir_.path() / "sys");
    const fs::path hotel = SampleHotelDb();
    auto data = Make();
    // A successful open completes the settings from the hotel database and logs nothing; after a
    // failed open ColorRConfirmada stayed 0.
    data->AbrirBD("0.0.0.0", hotel.string(), "");
    ASSERT_TRUE(data->BDAbierta());
    EXPECT_TRUE(log_.service().empty());
    EXPECT_EQ(data->Configuracion().ColorRConfirmada, 48128);
    EXPECT_EQ(data->Configuracion().RegimenDefecto, "AD");

    TUsuario& user = data->UsuarioActual();
    EXPECT_EQ(user.PHABITACIONES, 15);
    user.LOGIN = "limpieza";
    user.PASS = "escoba";
    // ValidarUsuario returns 1 for this login in the sample hotel database and reloads the user's
    // fields, so PHABITACIONES changes from 15 to 8.
    EXPECT_EQ(user.ValidarUsuario(), 1);
    EXPECT_EQ(user.PHABITACIONES, 8);
}

TEST_F(SessionDataTest, WorkNotCommittedIsRolledBackWhenTheCallEndsByAnError) {
    PlaceSystemDb(dir_.path() / "sys");
    PointIniAt(dir_.path() / "sys");
    const fs::path hotel = SampleHotelDb();
    // The module lives only inside the try block, so the throw destroys it during unwinding, as a
    // call ending in an error does.
    try {
        auto data = Make();
        data->AbrirBD("0.0.0.0", hotel.string(), "");
        Rename(*data, 1, "Guardada");
        data->Commit();
        Rename(*data, 2, "Perdida");
        throw std::runtime_error("the call fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(NombreTemporada(hotel, 1), "Guardada");
    // Code 1 keeps its committed name. Code 2 was renamed after that commit, and destroying the
    // module rolled it back to the sample's own name.
    EXPECT_EQ(NombreTemporada(hotel, 2), "Temporada media");
}

TEST_F(SessionDataTest, TwoCallsHaveTheirOwnTransactions) {
    PlaceSystemDb(dir_.path() / "sys");
    PointIniAt(dir_.path() / "sys");
    const fs::path hotel = SampleHotelDb();
    auto first = Make();
    auto second = Make();
    first->AbrirBD("0.0.0.0", hotel.string(), "");
    second->AbrirBD("0.0.0.0", hotel.string(), "");
    Rename(*first, 3, "Alta");

    // Reads through the given module's query and closes it, so the next read starts from a fresh
    // statement.
    auto read = [](TVivizodOvoSessionData& data) {
        db::Query& q = data.IBQuery();
        q.Close();
        q.Clear();
        q.Add("SELECT TEMPORADA FROM TEMPORADA WHERE TEMPORADA_ = 3");
        q.Open();
        std::string name = q.get<std::string>("TEMPORADA");
        q.Close();
        return name;
    };
    // Before the commit the second module still sees the sample's original name. After it, the
    // same module sees the change without committing anything itself.
    EXPECT_EQ(read(*second), "Temporada alta – verano y Navidad");
    first->Commit();
    EXPECT_EQ(read(*second), "Alta");
}

TEST_F(SessionDataTest, DatabaseListEntryOpensThroughTheModule) {
    // The staff-app path: the list's entry gives server and path.
    PlaceSystemDb(dir_.path() / "sys");
    PointIniAt(dir_.path() / "sys");
    const fs::path hotel = SampleHotelDb();
    {
        auto a = db::Attachment::Attach(TestConnect(dir_.path() / "sys" / "VESTORA.SISTEMA.FDB"));
        db::Transaction t(a);
        db::Query q(t);
        // Rewrites the BD1 entry in the system database's CONFIG table as name, server and path,
        // joined as comma text between asterisks. It commits before the module is made, so the
        // module reads the new value.
        q.Add("UPDATE CONFIG SET OPTIONVALUE = :V WHERE SECTION = 'DATOS' AND OPTIONNAME = 'BD1'");
        q.SetString("V", "*" + CommaTextJoin({"Hotel Sol y Mar", "0.0.0.0", hotel.string()}) + "*");
        q.Execute();
        t.Commit();
    }
    auto data = Make();
    const auto& list = data->Configuracion().ListaBasesDatos();
    ASSERT_FALSE(list.empty());
    // The entry's value is split into items, which are passed by position to AbrirBD as the list
    // holds them.
    const auto items = CommaTextSplit(ValueOf(list[0]));
    data->AbrirBD(ItemAt(items, 1), ItemAt(items, 2), ItemAt(items, 3));
    EXPECT_TRUE(data->BDAbierta());
    EXPECT_TRUE(log_.service().empty());
}

}  // namespace
}  // namespace vivi::test
