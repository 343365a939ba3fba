/*
 * Checks TVistaPaths, which keeps the user and common application data roots, a sub-path shared
 * between threads, and the folders under those roots. Each test builds the roots in a temporary
 * folder, except the last, which reads them from environment variables and then uses the
 * process-wide object returned by GetVistaPaths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/paths/vista_paths.h"
#include "support/temp_dir.h"

namespace vivi {
namespace {

// Each root is a subfolder of the temporary base; the last two fields both get "docs".
TVistaPaths::Roots RootsIn(const std::filesystem::path& base) {
    return {(base / "user").string(), (base / "common").string(), (base / "docs").string(),
            (base / "docs").string()};
}

TEST(VistaPaths, SetSubPathCreatesTheFolderUnderBothApplicationDataFolders) {
    test::TempDir dir;
    TVistaPaths paths(RootsIn(dir.path()));
    // The sub-path is given with backslashes and is read back with forward slashes, and setting it
    // creates that folder under both the user and common roots.
    paths.SetSubPath("\\Rizuru Vururudorur\\Vestora");
    EXPECT_EQ(paths.SubPath(), "/Rizuru Vururudorur/Vestora");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "user/Rizuru Vururudorur/Vestora"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "common/Rizuru Vururudorur/Vestora"));
    // The common path is the root alone; the sub-path is not appended.
    EXPECT_EQ(paths.GetCommonAppDataPath(), (dir.path() / "common").string());
    // Already there: nothing to create.
    EXPECT_FALSE(paths.ForceCommonAppDataDir());
}

// Threads 0 and 2 write and all four read. A read must give either nothing (before the first
// write) or one of the two whole strings, never a mix of them.
TEST(VistaPaths, ReadersOnOtherThreadsSeeAWholeSubPath) {
    test::TempDir dir;
    TVistaPaths paths(RootsIn(dir.path()));
    const std::string a = "/Rizuru Vururudorur/Vestora", b = "/Rizuru Vururudorur/Otra";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // (i + t) % 4 < 2 chooses a, a, b, b, and so on, so each writer switches strings
                // every two turns.
                if (t % 2 == 0) paths.SetSubPath((i + t) % 4 < 2 ? a : b);
                const std::string s = paths.SubPath();
                // A failed ASSERT here leaves only this thread's lambda; the join below still
                // runs.
                ASSERT_TRUE(s.empty() || s == a || s == b) << s;
            }
        });
    for (auto& th : threads) th.join();
}

TEST(VistaPaths, EnvironmentGivesTheRootsAndDataFolderIsCreatedOnFirstUse) {
    test::TempDir dir;
    ::setenv("VIVIZODOVO_APPDATA", (dir.path() / "appdata/").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.path() / "xdg").c_str(), 1);
    const auto roots = TVistaPaths::RootsFromEnvironment();
    // The trailing slash on the variable's value is dropped from the root.
    EXPECT_EQ(roots.CommonAppData, (dir.path() / "appdata").string());
    EXPECT_EQ(roots.UserAppData, (dir.path() / "xdg").string());

    // The shared object is built now, from these variables; later overrides are refused.
    const std::string folder = DataFolder();
    // The data folder is the common root plus the default sub-path, and it is created on this
    // first call.
    EXPECT_EQ(folder, (dir.path() / "appdata/Rizuru Vururudorur/Vestora").string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(&GetVistaPaths(), &GetVistaPaths());
    // The shared object has already been built, so a later override is refused and returns false.
    EXPECT_FALSE(SetCommonAppDataOverride("/elsewhere"));
    ::unsetenv("VIVIZODOVO_APPDATA");
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace vivi
