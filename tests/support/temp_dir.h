#pragma once

#include <filesystem>
#include <string>

namespace vivi::test {

// A folder of this test process under the system's temporary folder, removed at exit.
const std::filesystem::path& SharedTempRoot();

// The bytes of a file; empty when it is missing.
std::string LeerFichero(const std::filesystem::path& ruta);

// A fresh, empty folder below SharedTempRoot(), removed with it.
class TempDir {
public:
    TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vivi::test
