#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vivi::versioninfo {

// The content of a Windows version resource (VS_VERSIONINFO), strings in UTF-8.
struct VersionResource {
    // VS_FIXEDFILEINFO as 13 words: signature, structure version, file version MS and LS,
    // product version MS and LS, flags mask, flags, OS, file type, subtype, date MS and LS.
    std::array<std::uint32_t, 13> fixed{};
    // Translation pairs in resource order: language in the low word, code page in the high.
    std::vector<std::uint32_t> translations;
    struct StringTable {
        std::string key;  // "040904E4"
        std::vector<std::pair<std::string, std::string>> values;
    };
    std::vector<StringTable> stringTables;
};

// Parses a VS_VERSIONINFO block; nullopt when it is not one or has no fixed information.
std::optional<VersionResource> ParseVersionInfo(std::span<const std::uint8_t> block);

// Finds the version resource of a Windows executable image (PE32 or PE32+, not a DLL).
// The bytes are untrusted: every offset is checked, and anything malformed gives nullopt.
std::optional<VersionResource> ReadPeVersionResource(std::span<const std::uint8_t> image);

// The same on a file; a missing or unreadable file gives nullopt.
std::optional<VersionResource> ReadPeVersionResourceFile(const std::filesystem::path& path);

}  // namespace vivi::versioninfo
