/*
 * Caches a program's version data. Enabling, or renaming while enabled, reloads it, and disabling
 * clears it. Accessors read the cached fixed words, translation names and string tables; string
 * lookups use the translation that the index selects, which a load sets to 0 and a clear sets to
 * -1.
 */
#include "core/versioninfo/app_version_info.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace vivi {
namespace {

bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string TranslationName(std::uint32_t pair) {
    char buf[16];
    // Language in the low word and code page in the high word, each as four hex digits: 0x04E40409
    // gives "040904E4".
    std::snprintf(buf, sizeof buf, "%.4X%.4X", pair & 0xFFFF, pair >> 16);
    return buf;
}

// Drops every byte up to and including the space from both ends, so tabs and line breaks go as
// well.
std::string_view TrimControl(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

void TAppVersionInfo::SetEnabled(bool value) {
    // Setting the same value again reads nothing and reports no change.
    if (value == enabled_) return;
    enabled_ = value;
    if (value)
        ReadVersionInfoFromFile();
    else
        ClearVersionInfoData();
    DoChanged();
}

void TAppVersionInfo::SetFileName(std::string_view name) {
    fileName_ = std::string(TrimControl(name));
    // Each new name is reread while enabled, and it is reported even when it equals the old one.
    if (enabled_) ReadVersionInfoFromFile();
    DoChanged();
}

void TAppVersionInfo::ReadVersionInfoFromFile() {
    // Clearing first means that a failed read leaves no data from the previous file.
    ClearVersionInfoData();
    std::optional<versioninfo::VersionResource> data =
        fileName_.empty() ? versioninfo::OwnVersionResource()
                          : versioninfo::ReadPeVersionResourceFile(fileName_);
    if (!data) return;
    fixed_ = data->fixed;
    for (std::uint32_t pair : data->translations)
        translationNames_.push_back(TranslationName(pair));
    // When the resource lists no translations, the name "000004B0" is used, so that index 0 still
    // names a translation.
    if (translationNames_.empty()) translationNames_.push_back(TranslationName(0x04B00000));
    stringTables_ = std::move(data->stringTables);
    languageCharsetIndex_ = 0;
    hasVersionInfo_ = true;
}

void TAppVersionInfo::ClearVersionInfoData() {
    hasVersionInfo_ = false;
    languageCharsetIndex_ = -1;
    translationNames_.clear();
    stringTables_.clear();
    fixed_.fill(0);
}

void TAppVersionInfo::DoChanged() {
    if (OnChange) OnChange(*this);
}

const std::string* TAppVersionInfo::CurrentTranslation() const {
    if (languageCharsetIndex_ < 0 ||
        static_cast<size_t>(languageCharsetIndex_) >= translationNames_.size())
        return nullptr;
    return &translationNames_[static_cast<size_t>(languageCharsetIndex_)];
}

std::string TAppVersionInfo::BuildStringFileInfo(std::string_view name) const {
    const std::string* t = CurrentTranslation();
    return "\\StringFileInfo\\" + (t ? *t : std::string()) + "\\" + std::string(name);
}

std::string TAppVersionInfo::QueryStringValue(std::string_view name) const {
    if (!enabled_ || !hasVersionInfo_) return {};
    const std::string* t = CurrentTranslation();
    if (!t) return {};
    for (const auto& table : stringTables_) {
        // Table and value keys compare without regard to ASCII case. The first matching value
        // wins, and an empty value looks the same as a missing one.
        if (!SameKey(table.key, *t)) continue;
        for (const auto& [key, value] : table.values)
            if (SameKey(key, name)) return value;
    }
    return {};
}

TDateTime TAppVersionInfo::FileDate() const {
    // 100-nanosecond ticks since 1601-01-01, which is 109205 days before 1899-12-30.
    const std::uint64_t ticks = (std::uint64_t{fixed_[11]} << 32) | fixed_[12];
    if (ticks > 0x7FFFFFFFFFFFFFFFull) throw std::range_error("Invalid file date");
    // A day is 864000000000 ticks. Ticks of 0, as in the service's own data, give -109205, which
    // is 1601-01-01.
    return static_cast<double>(ticks) / 864000000000.0 - 109205.0;
}

std::string TAppVersionInfo::GetAboutBoxString() const {
    std::string text;
    auto add = [&](std::string_view prefix, const std::string& value) {
        // A prefix is added only together with its value, so with no product name the text starts
        // with "\nVersion: ".
        if (!value.empty()) text += std::string(prefix) + value;
    };
    add("", ProductName());
    add("\nVersion: ", FileVersion());
    add("\n\n", LegalCopyright());
    add(", ", LegalTrademarks());
    add("\n\n", CompanyName());
    add("\n\n", FileDescription());
    add("\n", Comments());
    return text;
}

}  // namespace vivi
