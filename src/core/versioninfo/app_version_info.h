#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/datetime.h"
#include "core/versioninfo/version_resource.h"

namespace vivi {

// Reads the version data of one program: with an empty FileName the service's own
// (fixed at build time), otherwise the version resource of the Windows executable that
// FileName names. Nothing is read until Enabled is set. A missing file, a file that is not
// a Windows program or one without version data give zeros and empty texts.
class TAppVersionInfo {
  public:
    TAppVersionInfo() = default;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    const std::string& FileName() const { return fileName_; }
    void SetFileName(std::string_view name);  // stored without surrounding blanks

    bool HasVersionInfo() const { return hasVersionInfo_; }
    int LanguageCharsetIndex() const { return languageCharsetIndex_; }
    void SetLanguageCharsetIndex(int index) { languageCharsetIndex_ = index; }
    // "%.4X%.4X" of language and code page, one per translation of the resource.
    const std::vector<std::string>& Translations() const { return translationNames_; }

    std::uint32_t FileVersionMajor() const { return Hi(kFileMS); }
    std::uint32_t FileVersionMinor() const { return Lo(kFileMS); }
    std::uint32_t FileVersionRelease() const { return Hi(kFileLS); }
    std::uint32_t FileVersionBuild() const { return Lo(kFileLS); }
    std::uint32_t ProductVersionMajor() const { return Hi(kProductMS); }
    std::uint32_t ProductVersionMinor() const { return Lo(kProductMS); }
    std::uint32_t ProductVersionRelease() const { return Hi(kProductLS); }
    std::uint32_t ProductVersionBuild() const { return Lo(kProductLS); }
    // MS word in the low half, LS word in the high half.
    std::uint64_t GetRawFileVersion() const { return Raw(kFileMS, kFileLS); }
    std::uint64_t GetRawProductVersion() const { return Raw(kProductMS, kProductLS); }

    bool IsDebugBuild() const { return fixed_[kFlags] & 0x01; }
    bool IsPreRelease() const { return fixed_[kFlags] & 0x02; }
    bool IsPatched() const { return fixed_[kFlags] & 0x04; }
    bool IsPrivateBuild() const { return fixed_[kFlags] & 0x08; }
    bool IsSpecialBuild() const { return fixed_[kFlags] & 0x20; }
    bool IsDll() const { return fixed_[kFileType] & 0x02; }
    // The file date of the fixed information (UTC); throws std::range_error when it is out
    // of the range of file times.
    TDateTime FileDate() const;

    std::string CompanyName() const { return QueryStringValue("CompanyName"); }
    std::string FileDescription() const { return QueryStringValue("FileDescription"); }
    std::string FileVersion() const { return QueryStringValue("FileVersion"); }
    std::string InternalName() const { return QueryStringValue("InternalName"); }
    std::string LegalCopyright() const { return QueryStringValue("LegalCopyright"); }
    std::string OriginalFileName() const { return QueryStringValue("OriginalFileName"); }
    std::string ProductName() const { return QueryStringValue("ProductName"); }
    std::string ProductVersion() const { return QueryStringValue("ProductVersion"); }
    std::string LegalTrademarks() const { return QueryStringValue("LegalTrademarks"); }
    std::string Comments() const { return QueryStringValue("Comments"); }

    // A string value of the current translation ("DBVersionVest", say); empty when not
    // enabled, not loaded, or missing.
    std::string QueryStringValue(std::string_view name) const;
    // "\StringFileInfo\<translation>\<name>" (empty translation when the index is invalid).
    std::string BuildStringFileInfo(std::string_view name) const;

    std::string GetAboutBoxString() const;

    // Called after every change of Enabled or FileName.
    std::function<void(TAppVersionInfo&)> OnChange;

  private:
    enum Word {
        kFileMS = 2,
        kFileLS = 3,
        kProductMS = 4,
        kProductLS = 5,
        kFlags = 7,
        kFileType = 9
    };
    std::uint32_t Hi(Word w) const { return fixed_[w] >> 16; }
    std::uint32_t Lo(Word w) const { return fixed_[w] & 0xFFFF; }
    std::uint64_t Raw(Word ms, Word ls) const {
        return fixed_[ms] | (std::uint64_t{fixed_[ls]} << 32);
    }
    const std::string* CurrentTranslation() const;

    void ReadVersionInfoFromFile();
    void ClearVersionInfoData();
    void DoChanged();

    std::string fileName_;
    bool enabled_ = false;
    bool hasVersionInfo_ = false;
    int languageCharsetIndex_ = -1;
    std::array<std::uint32_t, 13> fixed_{};
    std::vector<std::string> translationNames_;
    std::vector<versioninfo::VersionResource::StringTable> stringTables_;
};

namespace versioninfo {
// The service's own version data as a version resource would hold them: product and file
// version from the build, translation 040904E4 with FileVersion, ProductVersion,
// ProductName, FileDescription and DBVersionVest.
VersionResource OwnVersionResource();
}  // namespace versioninfo

}  // namespace vivi
