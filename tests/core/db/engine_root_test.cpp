/*
 * Checks the engine root named by the FIREBIRD environment variable. Its config must set
 * SuperClassic, plugins must be a symlink, and the message file must be present. PrepareEngineRoot
 * must be able to run again on it. Another process must also be able to read a database while this
 * one holds it open.
 */
#include "core/db/engine_root.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "db_fixture.h"

namespace vivi::db {
namespace {

// Reads the whole file into one string, so the test can search it for a config line.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(EngineRoot, ConfigSaysSuperClassicAndTheRestLinksToTheSystemRoot) {
    const char* root = std::getenv("FIREBIRD");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(
        ReadAll(std::filesystem::path(root) / "firebird.conf").find("ServerMode = SuperClassic"),
        std::string::npos);
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::path(root) / "plugins"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(root) / "firebird.msg"));
    // Preparing it again leaves it usable.
    PrepareEngineRoot(root, std::getenv("FIREBIRD_LOCK"));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::path(root) / "plugins"));
}

// In Super mode the engine holds a database exclusively; in SuperClassic another process
// with the same root opens it while this one holds it.
TEST(EngineRoot, AnotherProcessOpensTheDatabaseWhileThisOneHoldsIt) {
    // The attachment and the open query stay live while isql-fb runs below, so the other process
    // reads a database this one holds.
    const auto database = test::MakeDatabaseFromSql(kTestSchema);
    auto attachment = Attachment::Attach(test::TestConnect(database));
    Transaction tr(attachment);
    Query q(tr);
    q.Add("SELECT COUNT(*) AS N FROM ITEM");
    q.Open();
    ASSERT_EQ(q.get<int>("N"), 2);

    // isql prints 40 + COUNT(*), which is 42 only if it read both rows; stderr goes into the
    // output, so an error shows in the failure message.
    const std::string command =
        "echo 'SELECT 40 + COUNT(*) FROM ITEM;' | isql-fb -q -user SYSDBA '" + database.string() +
        "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // pclose returns isql's exit status, and any value other than 0 means it failed.
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find("42"), std::string::npos) << output;
}

}  // namespace
}  // namespace vivi::db
