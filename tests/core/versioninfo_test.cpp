/*
 * Tests TAppVersionInfo, which reads the version resource of the file named by SetFileName once
 * SetEnabled(true) is called. Most tests build an executable image from a PeVersionSpec with
 * test::BuildPe and write it through Write. They then check the numbers, strings and translation
 * keys read back. A missing, library or non-program file yields no data.
 * versioninfo::ReadPeVersionResource is fed every truncation and every single-byte change of a
 * good image, and an empty name reads the running program's own resource.
 */
#include <gtest/gtest.h>

#include <string>

#include "build_info.h"
#include "core/versioninfo/app_version_info.h"
#include "pe_fixture.h"
#include "support/temp_dir.h"

namespace vivi {
namespace {

using test::PeVersionSpec;

PeVersionSpec DesktopProgram() {
    PeVersionSpec spec;
    spec.major = 4;
    spec.minor = 7;
    spec.release = 1;
    spec.build = 12;
    spec.tables = {{"040904E4",
                    {{"ProductName", "Vestora"},
                     {"FileDescription", "Gesti\xC3\xB3n hotelera"},
                     {"ProductVersion", "4.7.1.12"},
                     {"FileVersion", "4.7.1.12"}}}};
    return spec;
}

class VersionInfoTest : public testing::Test {
  protected:
    // Always writes to the same file name, so a later call replaces the earlier image.
    std::string Write(const std::vector<std::uint8_t>& bytes) {
        const auto p = dir.path() / "Roruved.exe";
        test::WriteFile(p, bytes);
        return p.string();
    }
    test::TempDir dir;
};

TEST_F(VersionInfoTest, ReadsTheVersionResourceOfABuiltExecutable) {
    // The image is built with pe32plus off and then on, and both layouts must read the same.
    for (bool plus : {false, true}) {
        PeVersionSpec spec = DesktopProgram();
        spec.pe32plus = plus;
        TAppVersionInfo info;
        info.SetFileName(Write(test::BuildPe(spec)));
        info.SetEnabled(true);
        ASSERT_TRUE(info.HasVersionInfo());
        EXPECT_EQ(info.ProductVersionMajor(), 4u);
        EXPECT_EQ(info.ProductVersionMinor(), 7u);
        EXPECT_EQ(info.ProductVersionRelease(), 1u);
        EXPECT_EQ(info.ProductVersionBuild(), 12u);
        EXPECT_EQ(info.FileVersionBuild(), 12u);
        EXPECT_EQ(info.ProductName(), "Vestora");
        EXPECT_EQ(info.FileDescription(), "Gesti\xC3\xB3n hotelera");
        // The string name matches regardless of case; a name absent from the table gives an empty
        // string.
        EXPECT_EQ(info.QueryStringValue("productversion"), "4.7.1.12");
        EXPECT_EQ(info.QueryStringValue("DBVersionVest"), "");
        EXPECT_EQ(info.Translations(), std::vector<std::string>{"040904E4"});
        EXPECT_EQ(info.BuildStringFileInfo("ProductName"),
                  "\\StringFileInfo\\040904E4\\ProductName");
        EXPECT_FALSE(info.IsDll());
    }
}

TEST_F(VersionInfoTest, ReadsTheFirstTranslationUnlessAnotherIsChosen) {
    PeVersionSpec spec = DesktopProgram();
    // Two translations; the first points to the string table added on the next line.
    spec.translations = {{0x0C0A, 0x04E4}, {0x0409, 0x04E4}};
    spec.tables.push_back({"0C0A04E4", {{"ProductName", "Vestora ES"}}});
    TAppVersionInfo info;
    info.SetFileName(Write(test::BuildPe(spec)));
    info.SetEnabled(true);
    EXPECT_EQ(info.Translations(), (std::vector<std::string>{"0C0A04E4", "040904E4"}));
    EXPECT_EQ(info.ProductName(), "Vestora ES");
    // Index 1 selects the second translation's table; index 5, past both, gives empty strings
    // rather than failing.
    info.SetLanguageCharsetIndex(1);
    EXPECT_EQ(info.ProductName(), "Vestora");
    info.SetLanguageCharsetIndex(5);
    EXPECT_EQ(info.ProductName(), "");
}

TEST_F(VersionInfoTest, WithoutATranslationTableUsesTheNeutralOne) {
    PeVersionSpec spec = DesktopProgram();
    // With no translation list, the key of the one string table is reported as the only
    // translation and used.
    spec.translations.clear();
    spec.tables[0].key = "000004B0";
    TAppVersionInfo info;
    info.SetFileName(Write(test::BuildPe(spec)));
    info.SetEnabled(true);
    EXPECT_EQ(info.Translations(), std::vector<std::string>{"000004B0"});
    EXPECT_EQ(info.ProductName(), "Vestora");
}

TEST_F(VersionInfoTest, MissingFilesLibrariesAndOtherFilesGiveNoData) {
    PeVersionSpec dll = DesktopProgram();
    dll.dll = true;
    const std::string dllPath = Write(test::BuildPe(dll));
    const auto textPath = dir.path() / "notes.exe";
    test::WriteFile(textPath, {'h', 'e', 'l', 'l', 'o'});
    // A missing file, a DLL, five bytes of text and a folder each leave no version info, zero
    // numbers and index -1.
    for (const std::string& path :
         {(dir.path() / "missing.exe").string(), dllPath, textPath.string(), dir.path().string()}) {
        TAppVersionInfo info;
        info.SetFileName(path);
        info.SetEnabled(true);
        EXPECT_FALSE(info.HasVersionInfo()) << path;
        EXPECT_EQ(info.ProductName(), "");
        EXPECT_EQ(info.ProductVersionMajor(), 0u);
        EXPECT_EQ(info.LanguageCharsetIndex(), -1);
    }
}

TEST_F(VersionInfoTest, DamagedFilesNeverReadOutOfBounds) {
    const std::vector<std::uint8_t> good = test::BuildPe(DesktopProgram());
    ASSERT_TRUE(versioninfo::ReadPeVersionResource(good));
    // Every prefix shorter than the whole image must be rejected, the empty one included.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_FALSE(versioninfo::ReadPeVersionResource(cut)) << "cut at " << n;
    }
    // Every byte set to 0xFF in turn: any answer is fine, a bad read is not (ASan checks).
    for (size_t i = 0; i < good.size(); ++i) {
        std::vector<std::uint8_t> bad = good;
        bad[i] = 0xFF;
        // The result is ignored; only the read's bounds matter, checked by the address sanitizer.
        versioninfo::ReadPeVersionResource(bad);
    }
}

TEST_F(VersionInfoTest, AnEmptyFileNameReadsTheServiceItself) {
    TAppVersionInfo info;
    // Before SetEnabled nothing is loaded, so even the running program's version reads empty.
    EXPECT_EQ(info.ProductVersion(), "") << "nothing is read before Enabled";
    info.SetEnabled(true);
    ASSERT_TRUE(info.HasVersionInfo());
    // With an empty file name the running test program is read, and its resource must carry the
    // values of build_info.h.
    EXPECT_EQ(info.QueryStringValue("DBVersionVest"), VIVI_DB_VERSION_MIN);
    EXPECT_EQ(info.ProductVersion(), VIVI_PRODUCT_VERSION);
    EXPECT_EQ(info.ProductName(), VIVI_PRODUCT_NAME);
    EXPECT_EQ(info.FileDescription(), VIVI_FILE_DESCRIPTION);
    const std::string numbers = std::to_string(info.ProductVersionMajor()) + "." +
                                std::to_string(info.ProductVersionMinor()) + "." +
                                std::to_string(info.ProductVersionRelease()) + "." +
                                std::to_string(info.ProductVersionBuild());
    // The four numbers, joined with dots, must equal the version string.
    EXPECT_EQ(numbers, VIVI_PRODUCT_VERSION);
    // Disabling drops the loaded data, so queries give empty strings again.
    info.SetEnabled(false);
    EXPECT_FALSE(info.HasVersionInfo());
    EXPECT_EQ(info.QueryStringValue("DBVersionVest"), "");
}

TEST_F(VersionInfoTest, NotifiesEveryChangeOfNameAndEveryRealChangeOfEnabled) {
    TAppVersionInfo info;
    int changes = 0;
    info.OnChange = [&](TAppVersionInfo&) { ++changes; };
    // The blanks around the name are trimmed, as FileName shows. Setting the name notifies once
    // but loads nothing while disabled.
    info.SetFileName("  " + Write(test::BuildPe(DesktopProgram())) + " ");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(info.FileName(), (dir.path() / "Roruved.exe").string());
    EXPECT_FALSE(info.HasVersionInfo()) << "not enabled: nothing loaded";
    // Enabled is already false, so nothing is notified; the change to true notifies and loads.
    info.SetEnabled(false);
    EXPECT_EQ(changes, 1);
    info.SetEnabled(true);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(info.ProductName(), "Vestora");
}

TEST_F(VersionInfoTest, AboutTextJoinsTheNonEmptyStrings) {
    PeVersionSpec spec;
    spec.tables = {{"040904E4", {{"ProductName", "P"}, {"FileVersion", "1.0"}}}};
    TAppVersionInfo info;
    info.SetFileName(Write(test::BuildPe(spec)));
    info.SetEnabled(true);
    // Only the non-empty strings appear, joined by newlines, with the file version after a
    // "Version: " label.
    EXPECT_EQ(info.GetAboutBoxString(), "P\nVersion: 1.0");
}

}  // namespace
}  // namespace vivi
