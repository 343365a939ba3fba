#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ini/service_settings.h"
#include "core/time/datetime.h"
#include "support/esperar.h"
#include "support/temp_dir.h"

namespace vivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Enlace {
    const char* nombre;
    // The links from the data folder's VivizodOvo.ini to the real file, each as the link
    // holds it ("{real}": the real file's absolute path).
    std::vector<std::string> destinos;
};

// VivizodOvo.ini kept elsewhere (under version control, say) and linked from the data
// folder: the start's write of URL DS and StartTime goes into the real file, which keeps
// its other lines and its mode, and the links stay links, so the administrator's later
// edits are read.
TEST(FicheroEnlazado, TheStartWritesThroughTheLinkIntoTheRealFile) {
    const std::vector<Enlace> casos = {
        {"absolute link", {"{real}"}},
        {"relative link", {"../config/VivizodOvo.ini"}},
        {"a link to a link", {"otro.ini", "{real}"}},
    };
    for (const Enlace& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        test::TempDir dir;
        const fs::path datos = dir.path() / "datos";
        const fs::path real = dir.path() / "config" / "VivizodOvo.ini";
        fs::create_directories(datos);
        fs::create_directories(real.parent_path());
        std::ofstream(real) << "; kept under version control\n[Server]\nHttpPort=8100\n";
        fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::group_write);
        fs::path enlace = datos / ServiceSettings::kFileName;
        std::vector<fs::path> enlaces;
        for (const std::string& destino : caso.destinos) {
            fs::create_symlink(destino == "{real}" ? real : fs::path(destino), enlace);
            enlaces.push_back(enlace);
            enlace = datos / destino;
        }

        ServiceSettings s(datos);
        s.SetUrlDS("https://10.0.0.1:8100/cloud/service/TVivizodOvo/");
        s.SetStartTime(EncodeDate(2024, 5, 31) + EncodeTime(3, 0, 5));

        for (const fs::path& e : enlaces) EXPECT_TRUE(fs::is_symlink(e)) << e;
        EXPECT_EQ(test::LeerFichero(real),
                  "; kept under version control\n[Server]\nHttpPort=8100\n"
                  "URL DS=https://10.0.0.1:8100/cloud/service/TVivizodOvo/\n"
                  "StartTime=31/05/2024 03:00:05\n");
        EXPECT_EQ(fs::status(real).permissions() & fs::perms::mask,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::group_write);
        // Nothing left beside the real file or the links.
        EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), {}), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(datos), {}),
                  static_cast<long>(enlaces.size()));

        // An edit of the real file is what the service reads once the file has settled.
        std::ofstream(real, std::ios::app) << "[DB Access]\nBD=/srv/hotel.fdb\n";
        EXPECT_TRUE(test::EsperarA([&] { return s.BD() == "/srv/hotel.fdb"; }, 2s)) << s.BD();
    }
}

}  // namespace
}  // namespace vivi
