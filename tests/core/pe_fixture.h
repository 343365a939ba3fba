#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vivi::test {

// Builds small Windows executables with a version resource, for the version reader.
struct PeVersionSpec {
    std::uint16_t major = 1, minor = 3, release = 2, build = 0;
    std::uint32_t flags = 0;
    // (language, code page) pairs of VarFileInfo\Translation; empty: no VarFileInfo.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations = {{0x0409, 0x04E4}};
    struct Table {
        std::string key;                                          // "040904E4"
        std::vector<std::pair<std::string, std::string>> values;  // UTF-8
    };
    std::vector<Table> tables;
    bool dll = false;
    bool pe32plus = false;
};

std::vector<std::uint8_t> BuildVersionInfoBlock(const PeVersionSpec& spec);
std::vector<std::uint8_t> BuildPe(const PeVersionSpec& spec);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace vivi::test
