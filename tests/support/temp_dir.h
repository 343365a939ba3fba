#pragma once

#include <filesystem>

namespace vivi::test {

// A folder of this test process under the system's temporary folder, removed at exit.
const std::filesystem::path& SharedTempRoot();

// A fresh, empty folder below SharedTempRoot(), removed with it.
class TempDir {
public:
    TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vivi::test
