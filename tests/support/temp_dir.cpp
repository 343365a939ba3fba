/*
 * Creates one folder per process, with a unique name from mkdtemp, the first time SharedTempRoot
 * is called. The folder is removed at static destruction unless VIVI_KEEP_TEST_FILES is set. Each
 * TempDir is a numbered subfolder of it (t0, t1, …). LeerFichero reads a whole file as bytes.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace vivi::test {
namespace fs = std::filesystem;

namespace {
struct Root {
    fs::path path;
    Root() {
        std::string tmpl = (fs::temp_directory_path() / "vivi-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~Root() {
        if (!std::getenv("VIVI_KEEP_TEST_FILES")) {
            std::error_code ec;
            // The error_code overload keeps a failed removal from throwing during exit.
            fs::remove_all(path, ec);
        }
    }
};
}  // namespace

const fs::path& SharedTempRoot() {
    static Root root;
    return root.path;
}

std::string LeerFichero(const fs::path& ruta) {
    std::ifstream in(ruta, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TempDir::TempDir() {
    // The atomic counter keeps names distinct when fixtures are built on several threads.
    static std::atomic<int> counter{0};
    path_ = SharedTempRoot() / ("t" + std::to_string(counter++));
    fs::create_directories(path_);
}

}  // namespace vivi::test
